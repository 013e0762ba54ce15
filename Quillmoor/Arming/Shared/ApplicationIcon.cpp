/*
 * Paints the icon and hands it out at window sizes and at exact display sizes. A painting is a
 * rounded plate with the pixel art enlarged by a whole factor on top, and the other two paths
 * start from it. The traced art is built on first use and shared by all sizes.
 */
#include "Quillmoor/Arming/Shared/ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "QuillmoorTokens/Color.h"
#include "RavoRez/Mark/QuillArt.h"

namespace {

// The 48-cell art with its eyes, traced once for every size of the icon.
struct Mark {
    QuillArt::Cells cells;
    std::vector<QuillArt::Extra> eyes;
};

const Mark& mark48() {
    static const Mark mark = [] {
        Mark m{QuillArt::cells(48), {}};
        for (const auto& e : QuillArt::traceEyes()) {
            const QPointF at = m.cells.cellPoint(e);
            m.eyes.emplace_back(static_cast<int>(at.x()), static_cast<int>(at.y()), Quill::Color::ice);
        }
        return m;
    }();
    return mark;
}

}  // namespace

QImage applicationIconImage(int side) {
    // Anything below 16, zero and negatives included, is painted at 16.
    side = std::max(side, 16);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A rounded plate inset as the platform's icon grid has it.
    const double inset = side * 0.1, radius = side * 0.18;
    QPainterPath plate;
    plate.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), radius, radius);
    p.fillPath(plate, Quill::Color::night.toQColor());
    // The mark in whole pixels per cell, centred on the plate.
    const Mark& art = mark48();
    // The mark gets what four insets leave: at side 512 that is 307.2 pixels, so art 40 cells high
    // would get 7 pixels a cell. The floor of 1 keeps small sides from losing the mark.
    const int perCell = std::max(1, static_cast<int>((side - 4 * inset) / art.cells.height));
    const QImage mark = QuillArt::image(art.cells, Quill::Color::deep, Quill::Color::blue, Quill::Color::light, art.eyes, perCell);
    if (!mark.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QPointF((side - mark.width()) / 2.0, (side - mark.height()) / 2.0), mark);
    }
    p.end();
    return image;
}

namespace {
constexpr int drawnSides[] = {16, 32, 64, 128, 256, 512};
constexpr int largestWindowSide = 128;
}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int side : drawnSides)
        if (side <= largestWindowSide) icon.addPixmap(QPixmap::fromImage(applicationIconImage(side)));
    return icon;
}

QPixmap applicationIconPixmap(int side, qreal devicePixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::lround(side * std::max<qreal>(devicePixelRatio, 1))));
    // Stands when no drawn size is big enough: 600 wanted pixels get the 512 painting, which is
    // not enlarged.
    int drawn = drawnSides[std::size(drawnSides) - 1];
    for (int s : drawnSides) {
        if (s >= pixels) {
            drawn = s;
            break;
        }
    }
    QPixmap pixmap = QPixmap::fromImage(applicationIconImage(drawn));
    if (drawn > pixels) pixmap = pixmap.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Taken from the real width, so the icon spans `side` points either way: 48 points at 2
    // shrinks 128 to 96 and gets 2, while 300 points on the 512 painting gets about 1.71.
    pixmap.setDevicePixelRatio(pixmap.width() / static_cast<qreal>(side));
    return pixmap;
}
