#pragma once

// Renders a module's settings sentence the way its page shows it: on the
// page background, 600 points wide at twice the scale, settled over 30
// frames of the virtual clock, with the menu a token opens drawn below it
// when there is one. Saved as <name>.png among the screenshots.

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace ScreenshotSupport {

template <class Clock>
QImage shootSentencePage(std::shared_ptr<InlineSentence> sentence, const std::string& name, Clock& clock,
                         QMenu* menu = nullptr) {
    constexpr double scale = 2.0;
    constexpr int pageWidth = 600;
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Quill::Color::s1.toQColor());
    window.setPalette(palette);
    auto* view = moduleSentenceView(std::move(sentence), nullptr, &window);
    const int sentenceHeight = view->heightForWidth(pageWidth - 48);
    view->setGeometry(24, 24, pageWidth - 48, sentenceHeight);
    int height = sentenceHeight + 48;
    if (menu) {
        menu->ensurePolished();
        menu->adjustSize();
        height += menu->sizeHint().height() + 16;
    }
    window.resize(pageWidth, height);
    window.show();
    pump();
    for (int i = 0; i < 30; ++i) {
        clock.advance(1.0 / 30);
        pump();
    }
    view->layoutSubtreeIfNeeded();
    QImage image(QSize(pageWidth, height) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Quill::Color::s1.toQColor());
    {
        QPainter p(&image);
        window.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (menu) menu->render(&p, QPoint(40, sentenceHeight + 40), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    image.save(QString::fromStdString((outputDirectory() / (name + ".png")).string()));
    return image;
}

// The fixture of a module's settings-sentence shots: the application and
// the bundle's fonts once, and for each test a fresh home, its standard
// defaults and a virtual clock that settles the page.
class SentencePageScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureQtApplication();
        Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts");
    }
    void SetUp() override { defaults = Preferences::Defaults::standard(); }

    // The sentence on the page background, and below it the menu a token
    // opens, when there is one.
    QImage shoot(std::shared_ptr<InlineSentence> sentence, const std::string& name, QMenu* menu = nullptr) {
        return shootSentencePage(std::move(sentence), name, clock, menu);
    }

    TempHome home;
    VirtualTimers clock;
    std::shared_ptr<Preferences::Defaults> defaults;
};

}  // namespace ScreenshotSupport
