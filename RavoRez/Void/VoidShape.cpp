/*
 * Derives the sheet's shape from the progress t, in coordinates where y grows upwards and the
 * sheet hangs from the top. voidGeometry does the arithmetic; makeVoidPath and quillLogoCenter
 * both call it with the same inputs, so outline and logo move together. notchRect turns screen
 * measurements into the rectangle those functions accept as the notch.
 */
#include "RavoRez/Void/VoidShape.h"

#include <algorithm>
#include <cmath>

namespace {

double unit(double x) { return std::isnan(x) || x < 0 ? 0 : std::min(x, 1.0); }
double easeOut(double x) { return 1 - std::pow(1 - x, 3); }

}  // namespace

VoidGeometry voidGeometry(double t, QSizeF size, std::optional<QRectF> notch, double velocity, const VoidParams& p) {
    VoidGeometry g;
    const double width = size.width(), height = size.height();
    g.height = height;
    // The negated comparisons also catch NaN sizes.
    if (!(width > 1) || !(height > 1)) return g;

    const double cx = notch ? notch->center().x() : width / 2;
    const double hw = notch ? notch->width() / 2 : p.notchHalfWidthFallback;
    const double nh = notch ? notch->height() : p.bandHeight;

    // a runs through the notch phase and b through the drop that follows tSplit.
    const double a = unit(t / p.tSplit);
    const double b = unit((t - p.tSplit) / (1 - p.tSplit));
    const double f = unit(p.notchFillFraction);
    // Splits the notch phase at f: first the sheet deepens, then it widens. With f = 0.6, a = 0.3
    // gives u = 0.5 and a = 0.8 gives w = 0.5. The special cases avoid dividing by zero.
    const double u = f == 0 ? 1 : (f == 1 ? a : unit(a / f));
    const double w = f == 1 ? 1 : unit((a - f) / (1 - f));
    const double U = easeOut(u), B = easeOut(b), Wd = easeOut(w);

    double half;
    if (t > p.tSplit) {
        half = width / 2;
    } else if (a > f) {
        half = hw + (width / 2 - hw) * Wd;
    } else {
        // Without a notch the sheet starts at the fallback width and only deepens.
        const double s = notch ? 0 : std::max(hw, 6.0);
        half = s + U * (hw - s);
    }
    // Snaps to the exact sides, even when the notch is off centre, because later code detects full
    // width by comparing left and right with them.
    if (half >= width / 2 - 0.000001) {
        g.left = 0;
        g.right = width;
    } else {
        g.left = std::max(cx - half, 0.0);
        g.right = std::min(cx + half, width);
    }
    // Both branches meet at nh when t reaches tSplit, so the edge does not jump.
    const double depth = t > p.tSplit ? nh + (height - nh) * B : nh * U;
    g.edgeY = height - depth;
    // Half the width keeps the two corners from crossing, and half the depth keeps them within a
    // shallow sheet.
    g.radius = std::max(std::min({(g.right - g.left) / 2, depth / 2, p.maxCornerRadius}), 0.0);
    // The linear drop progress scales the bow: the edge stays straight in the notch phase.
    g.bow = std::min(b * (p.baseBow + std::fabs(velocity) * p.velGain), p.maxBow);
    g.notchHeight = nh;
    g.visible = t > 0.001 && depth > 0.5;
    return g;
}

QPainterPath makeVoidPath(double t, QSizeF size, std::optional<QRectF> notch, double velocity, const VoidParams& p) {
    const VoidGeometry g = voidGeometry(t, size, notch, velocity, p);
    QPainterPath path;
    if (!g.visible) return path;
    const double L = g.left, R = g.right, r = g.radius, e = g.edgeY, H = g.height;
    // Sides that touch the view's edge reach past it, so no seam shows.
    const double L2 = L <= 0 ? L - 2 : L;
    const double R2 = R >= size.width() ? R + 2 : R;
    path.moveTo(L2, H);
    path.lineTo(R2, H);
    path.lineTo(R2, e + r);
    path.lineTo(R, e + r);
    path.quadTo(R, e, R - r, e);
    // A quadratic curve reaches halfway to its control point, so 2 * bow here gives a dip of bow.
    path.quadTo((L + R) / 2, e - 2 * g.bow, L + r, e);
    path.quadTo(L, e, L, e + r);
    path.lineTo(L2, e + r);
    path.lineTo(L2, H);
    path.closeSubpath();
    return path;
}

std::optional<QPointF> quillLogoCenter(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                       double logoHeight, double margin, const VoidParams& p) {
    const VoidGeometry g = voidGeometry(t, size, notch, velocity, p);
    if (!g.visible) return std::nullopt;
    // Measured from the lowest point of the bowed edge. Edge 100, bow 10, margin 20 and logo
    // height 40 put the centre at 130 and the top at 150, which must not reach into the notch
    // band.
    const double y = (g.edgeY - g.bow) + margin + logoHeight / 2;
    if (y + logoHeight / 2 > g.height - g.notchHeight) return std::nullopt;
    return QPointF((g.left + g.right) / 2, y);
}

std::optional<QRectF> notchRect(const NotchScreen& s, double height) {
    const double inset = s.safeAreaTopInset;
    if (!(inset > 0)) return std::nullopt;
    if (s.auxiliaryTopLeftArea && s.auxiliaryTopRightArea) {
        // The areas are in the same coordinates as the frame, so its left side is subtracted to
        // get a position within the screen.
        const double x = s.auxiliaryTopLeftArea->right() - s.frame.left();
        const double w = std::max(s.auxiliaryTopRightArea->left() - s.frame.left() - x, 0.0);
        return QRectF(x, height - inset, w, inset);
    }
    return QRectF(s.frame.width() / 2 - 100, height - inset, 200, inset);
}
