/*
 * Builds the survey's decorations from square cells. The mark's cells and heart stamps are fixed
 * in the constructor; render() turns them into an image for the current screen scale, and draw()
 * only fits that image to the view's size in points. The band keeps no image and takes its cells'
 * tones from tone() whenever it draws.
 */
#include "Quillmoor/Interface/Survey/SurveyArt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Dither.h"

namespace C = Quill::Color;

namespace {

constexpr const char* heart[5] = {".#.#.", "#####", "#####", ".###.", "..#.."};

}  // namespace

SurveyThanksArtView::SurveyThanksArtView(QWidget* parent)
    : QuillView(parent), cells_(QuillArt::cells(36, std::nullopt, 0.9, 0.28, 2)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ax().isElement = false;
    for (const QPointF& eye : QuillArt::traceEyes()) {
        const QPointF p = cells_.cellPoint(eye);
        const int c = static_cast<int>(std::round(p.x()));
        const int r = static_cast<int>(std::round(p.y()));
        // The pattern is centred on the eye's rounded cell: an eye at (10.4, 7.6) gives c = 10 and
        // r = 8, so it spans columns 8 to 12 and rows 6 to 10.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                if (heart[i][j] == '#') hearts_.emplace_back(c - 2 + j, r - 2 + i, C::light);
    }
    const QSizeF size = intrinsicContentSize();
    resize(static_cast<int>(size.width()), static_cast<int>(size.height()));
    render();
}

void SurveyThanksArtView::render() {
    double scale = 0;
    if (QWidget* top = window(); top && top->windowHandle()) scale = top->windowHandle()->devicePixelRatio();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) scale = screen->devicePixelRatio();
    // Without a known scale, 6 stands for a scale of 2. Rounding keeps whole image pixels per
    // cell: scale 1.5 gives 4.5, hence 5.
    const double perCell = scale > 0 ? scale * pointsPerCell : 6;
    pixelsPerCell_ = std::max(1, static_cast<int>(std::round(perCell)));
    image_ = QuillArt::image(cells_, C::deep, C::blue, C::light, hearts_, pixelsPerCell_);
    setNeedsDisplay();
}

void SurveyThanksArtView::viewDidMoveToWindow() {
    // Dropped first, so a view that changes windows stops following the old one.
    QObject::disconnect(screenChange_);
    if (QWidget* top = window(); top && top->windowHandle()) {
        // A window moved to a display of another scale renders again.
        screenChange_ = QObject::connect(top->windowHandle(), &QWindow::screenChanged, this, [this] { render(); });
    }
    render();
}

void SurveyThanksArtView::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(QPointF(0, 0), intrinsicContentSize()), image_);
}

SurveyFloorBand::SurveyFloorBand(QWidget* parent) : QuillView(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ax().isElement = false;
}

std::optional<int> SurveyFloorBand::tone(int column, int row, double v) {
    // std::clamp passes NaN through, and NaN would fail both tests below and end as tone 0.
    const float y = static_cast<float>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0));
    // Halfway down, s is 0.5 * 0.42 = 0.21: threshold 0.04 gives blue (below 0.0525), 0.1 deep and
    // 0.3 none.
    const float s = y * y * (3 - 2 * y) * 0.42f;
    const float t = Bayer8::threshold(column, row);
    if (t >= s) return std::nullopt;
    if (t < s * 0.25f) return 1;
    return 0;
}

void SurveyFloorBand::draw(QPainter& painter) {
    DitherPainter::paintTones(&painter, bounds(), *this, {C::deep, C::blue}, cell, DitherPainter::RowAnchor::bottom,
                              std::nullopt, [](int x, int y, QPointF relative) { return tone(x, y, relative.y()); });
}
