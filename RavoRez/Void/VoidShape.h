#pragma once

// The void sheet's shape over the closing progress t (0 open, 1 closed): it
// fills the notch downward, widens to the full width, then drops towards the
// bottom while its lower edge sags the more the faster the lid moves.
// Coordinates are the sheet view's points: origin bottom-left, y up; the
// sheet hangs from the top edge (y = height).

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

struct VoidParams {
    double tSplit = 0.12;
    double notchFillFraction = 0.25;
    double bandHeight = 40;
    double baseBow = 22;
    double velGain = 260;
    double maxBow = 80;
    double maxCornerRadius = 28;
    double notchHalfWidthFallback = 90;
};

struct VoidGeometry {
    double left = 0;
    double right = 0;
    double edgeY = 0;
    double bow = 0;
    double radius = 0;
    double notchHeight = 0;
    double height = 0;
    bool visible = false;
};

VoidGeometry voidGeometry(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                          const VoidParams& params = {});
// The sheet's closed outline; empty when nothing is visible.
QPainterPath makeVoidPath(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                          const VoidParams& params = {});
// Where the centre of a mark `logoHeight` tall sits under the sheet; none
// when it does not fit below the notch band.
std::optional<QPointF> quillLogoCenter(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                       double logoHeight, double margin, const VoidParams& params = {});

// What the notch rule reads of a screen.
struct NotchScreen {
    QRectF frame;
    double safeAreaTopInset = 0;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};
// The notch in a view `height` tall covering the screen; none without one.
std::optional<QRectF> notchRect(const NotchScreen& screen, double height);
