// Renders a user module's settings sentence as its page shows it (the
// kit's render-watch example with an app chosen) and writes it as PNG to
// <build>/screenshots (docs/screenshots holds a copy).

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Modules/UserModules/CustomModuleSentence.h"
#include "Quillmoor/Modules/UserModules/tests/CustomModuleFakes.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace {

// The wording is asserted before anything is drawn, so a wrong sentence is told apart from a
// drawing failure.
TEST(CustomModuleSentenceScreenshot, TheRenderWatchPage) {
    // Qt needs its application object before any widget or font is used, so this call stays first.
    ensureQtApplication();
    Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts");
    TempHome home;
    VirtualTimers clock;
    auto defaults = Preferences::Defaults::standard();
    const auto manifest = manifestOf(moduleJSON(
        "render-watch", R"([{ "keepAwakeWhile": { "appRunning": "apps" } },
          { "on": "closedFor", "after": "limit", "do": [{ "endSession": "Render time limit reached" }] }])",
        R"({ "apps": { "kind": "apps", "default": ["com.example.render"] }, "limit": { "kind": "duration", "default": 120 } })",
        "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed, and lets it sleep after {limit}."));
    CustomModuleSentenceServices services;
    // Every bundle identifier gets the same name, so the picture doesn't depend on which apps are
    // installed.
    services.displayName = [](const std::string&) { return std::optional<std::string>("Render"); };
    auto sentence = customModuleSentence(manifest, *defaults, services);
    ASSERT_TRUE(sentence);
    // The default of 120 reads as "2 hours", so durations count minutes. The list's add control is
    // part of the plain text too.
    EXPECT_EQ(sentence->plainText(),
              "While Render or + add app runs, Quillmoor keeps your Mac awake with the lid closed, and lets it sleep after 2 hours.");

    QWidget window;
    window.resize(600, 160);
    auto* view = moduleSentenceView(sentence, nullptr, &window);
    // Margins of 24 on both sides leave 600 - 48 = 552, and the height follows from how the
    // sentence wraps at that width.
    view->setGeometry(24, 24, 552, view->heightForWidth(552));
    window.show();
    // Thirty steps of 1/30 move the virtual clock on by one second, pumping after each step so
    // that work due by then runs before the picture is taken.
    for (int i = 0; i < 30; ++i) {
        clock.advance(1.0 / 30);
        ScreenshotSupport::pump();
    }
    view->layoutSubtreeIfNeeded();
    constexpr double scale = 2.0;
    // The bitmap is 1200 by 320 pixels, while the device pixel ratio of 2 lets the painter keep
    // the window's 600 by 160 coordinates.
    QImage image(QSize(600, 160) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, and DrawChildren alone leaves out the window's own
    // background, so the fill supplies it.
    image.fill(Quill::Color::s1.toQColor());
    {
        // The inner scope ends the painter before the image is saved and counted.
        QPainter p(&image);
        window.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    image.save(QString::fromStdString((ScreenshotSupport::outputDirectory() / "user-module-sentence.png").string()));
    // The two tokens' plates are drawn.
    EXPECT_GT(ScreenshotSupport::countNear(image, Quill::Color::s2.toQColor()), 200);
}

}  // namespace
