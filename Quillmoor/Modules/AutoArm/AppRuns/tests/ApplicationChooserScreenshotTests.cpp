// Renders the application chooser that "+ add app" opens, over the simulated
// Mac's /Applications with a few apps installed and one picked, as a PNG in
// <build>/screenshots (docs/screenshots holds a copy).

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"

#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/OpenPanel.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

TEST(ApplicationChooserScreenshot, TheSimulatedMacsApplicationsWithOnePicked) {
    ensureQtApplication();
    BundleFonts::use();
    TempHome home;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"com.example.render", "Render"}, {"com.example.edit", "Edit"}, {"com.example.mix", "Mix"}})
        Workspace::install({id, name, "/Applications/" + name + ".app"});
    Workspace::install({"com.apple.Terminal", "Terminal", "/Applications/Utilities/Terminal.app"});

    presentApplicationChooser(nullptr, [](std::optional<std::string>) {});
    OpenPanel* panel = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<OpenPanel*>(w); d && d->isVisible()) panel = d;
    ASSERT_TRUE(panel);
    auto* render = panel->findChild<QWidget*>("OpenPanelItem:Render.app");
    ASSERT_TRUE(render);
    const QPointF at(render->width() / 2.0, render->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, render->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(render, &press);
    ScreenshotSupport::pump();

    QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        panel->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // The picked row's highlight shows.
    EXPECT_GT(ScreenshotSupport::countNear(image, QColor(0x0A, 0x5B, 0xD6)), 500);
    const auto dir = ScreenshotSupport::outputDirectory();
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "application-chooser.png").string())));
    panel->reject();
    ScreenshotSupport::pump();
}

}  // namespace
