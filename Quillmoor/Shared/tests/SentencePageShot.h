#pragma once

// Renders a module's settings sentence the way its page shows it: on the
// page background, 600 points wide at twice the scale, settled over 30
// frames of the virtual clock, with the menu a token opens drawn below it
// when there is one. Saved as <name>.png among the screenshots.

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>

#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/Color.h"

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

}  // namespace ScreenshotSupport
