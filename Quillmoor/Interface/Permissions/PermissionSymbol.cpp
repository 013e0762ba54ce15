/*
 * Draws a named symbol as vector strokes and fills in one tint, scaled to whatever area it is
 * given. The widget keeps the name, size, weight and tint; each repaint goes through draw(), which
 * shifts the bounds by drawingOffset() and passes everything to the static paint(). paint() uses
 * only its arguments, so a symbol can also be drawn into another painter without making a widget.
 * The name picks the shape through a chain of comparisons, and a name that matches none of them
 * draws nothing.
 */
#include "Quillmoor/Interface/Permissions/PermissionSymbol.h"

#include <QPainter>

#include <cmath>

namespace {

// The stroke is a share of the symbol's side, so the proportions hold at any size: a side of 10
// gives 0.9 for medium and 1.6 for heavy. The last return is reached only by a value outside the
// enum.
double strokeFor(PermissionSymbol::Weight weight, double size) {
    switch (weight) {
    case PermissionSymbol::Weight::medium: return size * 0.09;
    case PermissionSymbol::Weight::semibold: return size * 0.11;
    case PermissionSymbol::Weight::bold: return size * 0.13;
    case PermissionSymbol::Weight::heavy: return size * 0.16;
    }
    return size * 0.1;
}

// Points are fractions of `b`, so one tick serves both the bare mark and the smaller one cut into
// the disc. With y growing downward, the corner at 0.76 is the lowest point.
QPainterPath check(const QRectF& b) {
    QPainterPath p;
    p.moveTo(b.left() + b.width() * 0.18, b.top() + b.height() * 0.52);
    p.lineTo(b.left() + b.width() * 0.42, b.top() + b.height() * 0.76);
    p.lineTo(b.left() + b.width() * 0.84, b.top() + b.height() * 0.26);
    return p;
}

}  // namespace

PermissionSymbol::PermissionSymbol(std::string name, double pointSize, Weight weight, QuillColor tint, QWidget* parent)
    : QuillView(parent), name_(std::move(name)), pointSize_(pointSize), weight_(weight), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
    // In a constructor this virtual call runs this class's version, even if a subclass overrides
    // it.
    const QSizeF size = intrinsicContentSize();
    // Rounded up so a fractional size isn't clipped: 13 points give 15.6, hence a 16 by 16 widget.
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void PermissionSymbol::setTint(QuillColor tint) {
    tint_ = tint;
    update();
}

void PermissionSymbol::draw(QPainter& painter) {
    const QRectF box = bounds().translated(0, drawingOffset());
    paint(painter, name_, box, weight_, tint_);
}

void PermissionSymbol::paint(QPainter& painter, const std::string& name, const QRectF& area, Weight weight, QuillColor tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes out the 1.2 margin that intrinsicContentSize() adds: an area 24 across gives a side of
    // 20, leaving 2 on each edge for strokes that reach past the box.
    const double side = std::min(area.width(), area.height()) / 1.2;
    const QRectF b(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    const QColor color = tint.toQColor();
    const double width = strokeFor(weight, side);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == "checkmark") {
        painter.drawPath(check(b));
    } else if (name == "checkmark.circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(b);
        QPen cut(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // Removes the disc's pixels along the tick instead of painting over them. Only the pen's
        // opacity counts in this mode, so black works for any tint.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setPen(cut);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check(b.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2)));
    } else if (name == "xmark") {
        const QRectF x = b.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    } else if (name == "switch.2") {
        // Two switches, one on, one off.
        const double h = side * 0.34;
        // With a side of 20, h is 6.8: the upper track spans 2 to 8.8 and the lower one 11.2 to
        // 18.
        const QRectF top(b.left(), b.top() + side * 0.1, side, h);
        const QRectF bottom(b.left(), b.bottom() - side * 0.1 - h, side, h);
        painter.drawRoundedRect(top, h / 2, h / 2);
        painter.drawRoundedRect(bottom, h / 2, h / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(top.right() - h / 2, top.center().y()), h * 0.32, h * 0.32);
        painter.drawEllipse(QPointF(bottom.left() + h / 2, bottom.center().y()), h * 0.32, h * 0.32);
    } else if (name == "location.fill") {
        QPainterPath arrow;
        arrow.moveTo(b.right(), b.top());
        arrow.lineTo(b.left(), b.top() + side * 0.45);
        arrow.lineTo(b.left() + side * 0.52, b.top() + side * 0.48);
        arrow.lineTo(b.left() + side * 0.55, b.bottom());
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(arrow);
    } else if (name == "antenna.radiowaves.left.and.right") {
        const QPointF c(b.center().x(), b.top() + side * 0.4);
        painter.drawLine(QPointF(c.x(), c.y()), QPointF(c.x(), b.bottom()));
        painter.setBrush(color);
        painter.drawEllipse(c, side * 0.07, side * 0.07);
        painter.setBrush(Qt::NoBrush);
        for (double r : {side * 0.22, side * 0.42}) {
            const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
            // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock: 135
            // to 225 is the left side, -45 to 45 the right.
            painter.drawArc(ring, 135 * 16, 90 * 16);
            painter.drawArc(ring, -45 * 16, 90 * 16);
        }
    } else if (name == "arrow.up") {
        const double cx = b.center().x();
        // The tip sits half a stroke below the edge, so its round cap ends at b.top() and not
        // above it.
        painter.drawLine(QPointF(cx, b.bottom()), QPointF(cx, b.top() + width / 2));
        painter.drawLine(QPointF(cx, b.top() + width / 2), QPointF(cx - side * 0.36, b.top() + side * 0.38));
        painter.drawLine(QPointF(cx, b.top() + width / 2), QPointF(cx + side * 0.36, b.top() + side * 0.38));
    }
    // Also resets the composition mode set for the disc, which would otherwise erase whatever the
    // caller draws next.
    painter.restore();
}
