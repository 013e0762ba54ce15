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

// Renders at two image pixels per logical pixel, so anyone cutting a part out of the result must
// double the widget's coordinates.
QImage renderPanel(OpenPanel* panel) {
    QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage has undefined contents; without the fill, places the panel doesn't paint would
    // hold random pixels.
    image.fill(Qt::transparent);
    QPainter p(&image);
    panel->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// The chooser as the application presents it, once it shows.
OpenPanel* presentChooser() {
    // The chooser returns no handle to its panel, so it is looked up among the visible top-level
    // widgets. No other OpenPanel may be showing, or that one could be returned instead.
    presentApplicationChooser(nullptr, [](std::optional<std::string>) {});
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<OpenPanel*>(w); d && d->isVisible()) return d;
    return nullptr;
}

TEST(ApplicationChooserScreenshot, TheSimulatedMacsApplicationsWithOnePicked) {
    ensureQtApplication();
    BundleFonts::use();
    TempHome home;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"com.example.render", "Render"}, {"com.example.edit", "Edit"}, {"com.example.mix", "Mix"}})
        Workspace::install({id, name, "/Applications/" + name + ".app"});
    Workspace::install({"com.apple.Terminal", "Terminal", "/Applications/Utilities/Terminal.app"});

    OpenPanel* panel = presentChooser();
    ASSERT_TRUE(panel);
    // Rows are found by an object name that ends in the bundle's file name, not the app's display
    // name.
    auto* render = panel->findChild<QWidget*>("OpenPanelItem:Render.app");
    ASSERT_TRUE(render);
    const QPointF at(render->width() / 2.0, render->height() / 2.0);
    // The press is sent straight to the row at its centre, so the test doesn't depend on a real
    // pointer or on where the window lies.
    QMouseEvent press(QEvent::MouseButtonPress, at, render->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(render, &press);
    ScreenshotSupport::pump();

    const QImage image = renderPanel(panel);
    // The picked row's highlight shows.
    EXPECT_GT(ScreenshotSupport::countNear(image, QColor(0x0A, 0x5B, 0xD6)), 500);
    const auto dir = ScreenshotSupport::outputDirectory();
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "application-chooser.png").string())));
    // Closes the panel so that presentChooser() in a later test can't find this one.
    panel->reject();
    ScreenshotSupport::pump();
}

// Tab on to the prompt rings it: the default button looks the same with
// the focus and without it in the style, so the ring is the only sign.
TEST(ApplicationChooserScreenshot, TheChooseButtonShowsTheFocus) {
    ensureQtApplication();
    BundleFonts::use();
    TempHome home;
    Workspace::install({"com.example.render", "Render", "/Applications/Render.app"});
    OpenPanel* panel = presentChooser();
    ASSERT_TRUE(panel);
    auto* render = panel->findChild<QWidget*>("OpenPanelItem:Render.app");
    auto* choose = panel->findChild<QWidget*>("OpenPanelPrompt");
    ASSERT_TRUE(render && choose);
    const QPointF at(render->width() / 2.0, render->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, render->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(render, &press);
    // A widget has the keyboard focus only while its window is active, so hasFocus() below depends
    // on this.
    panel->activateWindow();
    ScreenshotSupport::pump();
    // Checked after an app was picked, since a disabled button could not take the focus.
    ASSERT_TRUE(choose->isEnabled());
    const QRect button = QRect(choose->mapTo(panel, QPoint()), choose->size());
    // Taken before the focus moves, as the reference picture. The rectangle is doubled to match
    // the render: a button at (10, 20) starts at pixel (20, 40).
    const QImage without = renderPanel(panel).copy(QRect(button.topLeft() * 2, button.size() * 2));
    choose->setFocus(Qt::TabFocusReason);
    ScreenshotSupport::pump();
    ASSERT_TRUE(choose->hasFocus());
    const QImage image = renderPanel(panel);
    // Cut with the same rectangle as the reference, so the two can be compared pixel by pixel.
    const QImage with = image.copy(QRect(button.topLeft() * 2, button.size() * 2));
    int differ = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) differ += with.pixel(x, y) != without.pixel(x, y);
    // The limit equals two full pixel rows of the button, so a few stray pixels don't pass for a
    // ring. A button 160 pixels wide in the image needs more than 320 differing pixels.
    EXPECT_GT(differ, with.width() * 2) << "the focus on Choose does not show";
    const auto dir = ScreenshotSupport::outputDirectory();
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "application-chooser-choose-focused.png").string())));
    panel->reject();
    ScreenshotSupport::pump();
}

}  // namespace
