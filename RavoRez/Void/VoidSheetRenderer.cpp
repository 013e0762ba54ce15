/*
 * Moves the sheet and turns its state into something paintable in three stages. step() advances
 * the progress, the smoothed velocity and any cancel fade; compose() derives one geometry from
 * them, fills a Frame for the current edge style and then places the mark; draw() paints that
 * Frame, flipping y-up coordinates to Qt's y-down. The caller keeps the Frame between calls, so
 * compose() clears what the current style does not use. Look setters raise revision_, which tells
 * the caller that a frame is stale even when nothing has moved.
 */
#include "RavoRez/Void/VoidSheetRenderer.h"

#include "QuillmoorTokens/Color.h"

#include "QuillmoorTokens/Dither.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <cstdio>

#include <algorithm>
#include <cmath>

VoidSheetRenderer::VoidSheetRenderer()
    : glowTones_{Quill::Color::hex(0x0D1534), Quill::Color::hex(0x142152), Quill::Color::hex(0x1F3480),
                Quill::Color::hex(0x345CD6), Quill::Color::hex(0x7D9AFF)} {
    quillTones[0] = Quill::Color::hex(0x1F3480);
    quillTones[1] = Quill::Color::hex(0x345CD6);
    quillTones[2] = Quill::Color::hex(0x7D9AFF);
    // Must follow the tones above, because the mark's image is baked with them.
    rebuildMark();
}

namespace {
double roundAway(double v) { return std::round(v); }  // std::round takes halves away from zero
// Clamps to 0..1. NaN needs its own test: it fails every comparison and would otherwise reach an
// int conversion.
double unit(double x) { return std::isnan(x) || x < 0 ? 0 : std::min(x, 1.0); }
}  // namespace

void VoidSheetRenderer::setRenderer(VoidRenderer r) {
    if (r == renderer_) return;
    renderer_ = r;
    ++revision_;
}

void VoidSheetRenderer::setEdgeStyle(VoidEdgeStyle s) {
    if (s == edgeStyle_) return;
    edgeStyle_ = s;
    lastBody.reset();
    ++revision_;
}

// Only the numbers go through the fixed buffer; the subtitle is appended to the string, so its
// length is not limited. A sweep at 0.5 with a pull of 2 gives "t = 0.500    pull = 2.00s".
std::optional<std::string> VoidSheetRenderer::hudText() const {
    if (!showHUD) return std::nullopt;
    char text[96];
    if (sweeping)
        std::snprintf(text, sizeof text, "t = %.3f    pull = %.2fs", tRender_, pullDuration);
    else
        std::snprintf(text, sizeof text, "t = %.3f", tRender_);
    std::string line = text;
    if (!hudSubtitle.empty()) line += "    " + hudSubtitle;
    return line;
}

// Must be called again after a change to the mark's size, cell, tones or the backing scale, which
// are plain fields. With height 66, cell 3 and scale 2 it makes 22 rows of 6 pixels per cell.
void VoidSheetRenderer::rebuildMark() {
    quillOutline = QuillArt::outline(quillHeight, quillThickness);
    const double cell = std::max(quillCell, 1.0);
    const int rows = std::max(int(roundAway(quillHeight / cell)), 8);
    quillArt = QuillArt::cells(rows, std::nullopt, 0.9, 0.28, 2);
    quillPixelsPerCell = std::max(int(roundAway(cell * backingScale)), 1);
    // The new image shows every cell, so the cached level has to say 64. With an old level left
    // here, setMarkFade would return early and keep the unfaded image.
    quillFadeLevel = 64;
    quillImage = QuillArt::image(*quillArt, quillTones[0], quillTones[1], quillTones[2], {}, quillPixelsPerCell);
    ++revision_;
}

// Dissolves the mark by ordered dithering: a cell stays only while its Bayer rank is below the
// level. It starts from a copy of quillArt, which stays whole so that the mark can come back when
// the level rises.
void VoidSheetRenderer::setMarkFade(int level) {
    if (level == quillFadeLevel || !quillArt) return;
    quillFadeLevel = level;
    QuillArt::Cells shown = *quillArt;
    for (size_t i = 0; i < shown.tones.size(); ++i) {
        // Tones are stored row by row: in an art 20 wide, index 45 is x = 5, y = 2.
        const int x = int(i % size_t(shown.width)), y = int(i / size_t(shown.width));
        if (Bayer8::rank(x, y) >= level) shown.tones[i] = QuillArt::Tone::none;
    }
    quillImage = QuillArt::image(shown, quillTones[0], quillTones[1], quillTones[2], {}, quillPixelsPerCell);
}

void VoidSheetRenderer::placeMark(const VoidGeometry& geo, QSizeF size, Frame& f) {
    f.mark.reset();
    f.outlineCenter.reset();
    if (!showsQuill_ || !geo.visible || !quillArt) return;
    const double H = size.height();
    // edgeY - bow is the lowest point of the edge. With edgeY 300, bow 22, overlap 60 and height
    // 66 the centre is at 371, so the mark's foot is 60 above the low point at 278.
    const double cy = quillGripOverlap + quillHeight / 2 + (geo.edgeY - geo.bow);
    // No mark when its top would enter the notch band.
    if (cy + quillHeight / 2 > H - geo.notchHeight) return;
    const double cx = (geo.left + geo.right) / 2;
    if (quillStyle_ == QuillStyle::outline) {
        // Squashes as the sheet closes and stretches as it retracts, by at
        // most a tenth, its area kept.
        f.outlineStretch = std::max(std::min(1 - quillStretchGain * velSmoothed, 1.1), 0.9);
        f.outlineCenter = QPointF(cx, cy);
        f.outlinePath = quillOutline.path;
        f.outlineSize = quillOutline.size;
        return;
    }
    const auto& d = ditherEdge.params;
    int level = 64;
    if (edgeStyle_ == VoidEdgeStyle::dither) {
        // The end is kept at least 0.0001 past the start, so the divisor is never zero.
        const double x = unit((tRender_ - d.glowFadeStart) / (std::max(d.glowFadeEnd, d.glowFadeStart + 0.0001) - d.glowFadeStart));
        // Smoothstep from 64 down to 0: x = 0.25 gives 54, x = 0.5 gives 32.
        level = int(roundAway((1 - x * x * (3 - 2 * x)) * 64));
    }
    setMarkFade(level);
    if (level == 0) return;
    const double cellSize = std::max(quillCell, 1.0);
    const double w = cellSize * quillArt->width, h = cellSize * quillArt->height;
    double x, y;
    if (edgeStyle_ == VoidEdgeStyle::dither) {
        // On the sheet's cell grid, rows counted from the top as the band's are.
        x = w / 2 + d.cell * roundAway((cx - w / 2) / d.cell);
        // Snaps the mark's top edge. With H = 400, cell 3, h = 66 and cy = 200 the top lies 167
        // below the sheet's top, which rounds to 56 cells or 168, so y becomes 199.
        y = H - d.cell * roundAway((H - (cy + h / 2)) / d.cell) - h / 2;
    } else {
        // On device pixels.
        const double scale = backingScale > 0 ? backingScale : 2;
        // At scale 2 a left edge of 10.3 becomes 21 device pixels, or 10.5.
        x = roundAway((cx - w / 2) * scale) / scale + w / 2;
        y = roundAway((cy - h / 2) * scale) / scale + h / 2;
    }
    f.mark = QRectF(x - w / 2, y - h / 2, w, h);
    f.markImage = quillImage;
}

// Sets the state outright and ends a running fade, which would otherwise overwrite the opacity at
// the next step. Clearing wasVisible means onIdle waits until the sheet has been above 0.01 again.
void VoidSheetRenderer::jump(double to, double velocity) {
    tTarget = to;
    tRender_ = to;
    velSmoothed = velocity;
    overlayOpacity = 1;
    cancelFadeElapsed.reset();
    wasVisible = false;
}

// Only arms the fade; step() then runs the retraction and the fade together. Once faded, the
// opacity stays 0 until jump() restores it.
void VoidSheetRenderer::cancelSmoothly(double fadeDuration) {
    tTarget = 0;
    cancelFadeDuration = std::max(fadeDuration, 0.001);
    cancelFadeElapsed = 0.0;
}

double VoidSheetRenderer::effectiveTau() const {
    const double base = std::max(tau, 0.001);
    if (!(tTarget < tRender_)) return base;
    // A shallow sheet snaps back quickly, a deep one follows at tau.
    const double s = std::max(std::min(shallowRetractTau, base), 0.001);
    // The cube keeps the follow time short over most of the range: with the default taus, t = 0.5
    // gives about 0.086 s and t = 1 the full 0.23 s.
    const double u = std::clamp(tRender_, 0.0, 1.0);
    return s + (base - s) * u * u * u;
}

void VoidSheetRenderer::step(std::optional<double> frameDt) {
    double dt = frameDt && *frameDt > 0 ? *frameDt : 1.0 / 60;
    // After a stall the motion advances by at most 1/15 s instead of leaping.
    dt = std::clamp(dt, 1.0 / 240, 1.0 / 15);
    if (sweeping) {
        sweepPhase_ += dt / std::max(pullDuration, 0.1);
        // A triangle wave of period 2 in the phase: 0.5 gives 0.5, 1 gives 1, 1.5 gives 0.5 and 2
        // gives 0 again.
        tTarget = 1 - std::fabs((sweepPhase_ - 2 * std::trunc(sweepPhase_ / 2)) - 1);
    }
    // The share of the gap that remains after this frame. At 1/60 s and tau 0.23 it is 0.93, so
    // the sheet covers 7% of the way and cannot overshoot.
    const double a = std::exp(-dt / effectiveTau());
    const double old = tRender_;
    tRender_ = old + (1 - a) * (tTarget - old);
    const double instant = (tRender_ - old) / dt;
    velSmoothed += (instant - velSmoothed) * (1 - std::exp(-dt / velTau));
    if (cancelFadeElapsed) {
        *cancelFadeElapsed += dt;
        const double p = std::clamp(*cancelFadeElapsed / cancelFadeDuration, 0.0, 1.0);
        // Cubic ease in and out: a quarter of the way through the opacity is still 0.94, at three
        // quarters it is 0.06.
        const double ease = p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
        overlayOpacity = 1 - ease;
        if (p >= 1) cancelFadeElapsed.reset();
    }
    // The gap between 0.01 and 0.003 keeps small movements near zero from reporting idle
    // repeatedly. The target must be near zero too, so a sheet about to open again is not
    // reported.
    if (tRender_ > 0.01) {
        wasVisible = true;
    } else if (tRender_ < 0.003 && wasVisible && tTarget < 0.003) {
        // Cleared before the callback, so each retraction reports once.
        wasVisible = false;
        if (onIdle) onIdle();
    }
}

// Entry 0 is the body colour, followed by the glow tones in order. Built on first use and dropped
// by the colour setters.
const std::vector<std::uint32_t>& VoidSheetRenderer::palette() {
    if (!palette_) {
        std::vector<std::uint32_t> p{voidColor_.quillPixels()};
        for (const auto& c : glowTones_) p.push_back(c.quillPixels());
        palette_ = std::move(p);
    }
    return *palette_;
}

void VoidSheetRenderer::compose(QSizeF size, Frame& f) {
    const VoidGeometry geo = voidGeometry(tRender_, size, notch, velSmoothed, params);
    f.opacity = overlayOpacity;
    f.style = edgeStyle_;
    f.hud = hudText();
    f.shape.reset();
    f.bulk.reset();
    f.cap.reset();
    if (edgeStyle_ == VoidEdgeStyle::dither) {
        composeDither(geo, size, f);
    } else {
        // Clears what the dithered style left in the reused frame, since draw() paints every part
        // that is set.
        f.body.reset();
        f.bandVisible = false;
        lastBody.reset();
        f.visible = geo.visible;
        if (renderer_ == VoidRenderer::unified) {
            if (geo.visible) f.shape = makeVoidPath(tRender_, size, notch, velSmoothed, params);
        } else {
            composeSplit(geo, size, f);
        }
    }
    placeMark(geo, size, f);
}

// The body above the bowed end, and the end itself as a shape rebuilt only
// when its width, radius or quarter-point bow changes.
void VoidSheetRenderer::composeSplit(const VoidGeometry& geo, QSizeF size, Frame& f) {
    if (!geo.visible) {
        lastCapKey.reset();
        return;
    }
    const double L = geo.left, R = geo.right, e = geo.edgeY, r = geo.radius, H = geo.height, W = size.width();
    // A side that reaches the view's border goes 2 points past it, so the body's own edge falls
    // outside the view.
    const double x0 = L <= 0 ? L - 2 : L, x1 = R >= W ? R + 2 : R;
    // Starts 1 point below the top of the corner arcs, so body and cap overlap instead of meeting
    // at a seam.
    f.bulk = QRectF(x0, e + r - 1, x1 - x0, std::max(H - (e + r) + 1, 0.0));
    const double maxBow = params.maxBow, capH = maxBow + params.maxCornerRadius;
    // Rounding the bow to quarters lets small velocity changes reuse the path: 21.9 and 22.1 both
    // give 22.
    const CapKey key{R - L, r, roundAway(geo.bow * 4) / 4};
    if (lastCapKey != key) {
        lastCapKey = key;
        const double w = key.width;
        QPainterPath path;
        path.moveTo(0, capH);
        path.lineTo(w, capH);
        path.lineTo(w, maxBow + r);
        path.quadTo(w, maxBow, w - r, maxBow);
        // A quadratic curve reaches half way to its control point, hence twice the bow: with
        // maxBow 80 and bow 22 the control is at 36 and the curve's lowest point at 58.
        path.quadTo(w / 2, maxBow - 2 * key.bowQ, r, maxBow);
        path.quadTo(0, maxBow, 0, maxBow + r);
        path.closeSubpath();
        capPath = path;
    }
    f.cap = capPath;
    f.capSize = QSizeF(key.width, capH);
    // The cap's y = maxBow lies on the sheet's edge.
    f.capCenter = QPointF(L + key.width / 2, e - maxBow + capH / 2);
}

void VoidSheetRenderer::composeDither(const VoidGeometry& geo, QSizeF size, Frame& f) {
    const auto& pal = palette();
    const double cell = ditherEdge.params.cell;
    const int columns = std::max(int(std::ceil(size.width() / cell)), 1);
    f.cell = cell;
    f.visible = geo.visible && !pal.empty();
    if (!f.visible) {
        f.body.reset();
        f.bandVisible = false;
        lastBody.reset();
        return;
    }
    // A first pass without a buffer yields the row counts and extents that size the body and the
    // band; the second pass below fills the cells.
    const auto measured =
        ditherEdge.paint(geo, pal, nullptr, 0, true, columns, 0, size.width(), size.height(), tRender_);
    if (!measured) {
        f.body.reset();
        f.bandVisible = false;
        return;
    }
    const double H = size.height();
    if (measured->bodyRows < 1) {
        f.body.reset();
        lastBody.reset();
    } else {
        // Ends 2 points above the sheet's top: with H = 400, cell 3 and 50 rows it runs from 250
        // to 402.
        const QRectF body(measured->minX, H - cell * measured->bodyRows, measured->maxX - measured->minX,
                          cell * measured->bodyRows + 2);
        if (body != lastBody) lastBody = body;
        f.body = lastBody;
    }
    if (measured->rowCount < 1) {
        f.bandVisible = false;
        return;
    }
    // The band only grows in height; rows it no longer needs are cleared.
    if (f.columns != columns || f.bandRows < measured->rowCount) {
        // The column count is also the row stride, so a new width needs a fresh buffer even when
        // the rows suffice.
        f.columns = columns;
        f.bandRows = std::max(measured->rowCount, f.bandRows);
        f.band.assign(size_t(f.columns) * size_t(f.bandRows), 0);
    }
    ditherEdge.paint(geo, pal, f.band.data(), f.band.size(), false, f.columns, f.bandRows, size.width(), H, tRender_);
    f.bandTopRow = measured->firstRow;
    f.bandVisible = true;
}

// Paints back to front, so the order of the blocks matters. Colours and the outline's pen width
// are read from the renderer, not the frame, so changing them needs only a repaint.
void VoidSheetRenderer::draw(QPainter& p, QSizeF size, const Frame& f) const {
    p.save();
    p.setOpacity(f.opacity);
    const double H = size.height();
    if (backdropColor) p.fillRect(QRectF(QPointF(0, 0), size), backdropColor->toQColor());
    const QColor fill = voidColor_.toQColor();
    if (f.body) {
        // y-up rectangle to Qt's y-down.
        const QRectF r = *f.body;
        p.fillRect(QRectF(r.left(), H - (r.top() + r.height()), r.width(), r.height()), fill);
    }
    if (f.bandVisible && f.columns > 0 && f.bandRows > 0) {
        // The image wraps the band's memory without copying it, so it must not outlive the frame.
        QImage img(reinterpret_cast<const uchar*>(f.band.data()), f.columns, f.bandRows, f.columns * 4,
                   QImage::Format_RGBA8888_Premultiplied);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Needs no flip: band rows already count downwards from the top.
        p.drawImage(QRectF(0, f.bandTopRow * f.cell, f.columns * f.cell, f.bandRows * f.cell), img);
    }
    const auto strokeAndFill = [&](const QPainterPath& path) {
        p.setRenderHint(QPainter::Antialiasing, true);
        if (edgeColor)
            p.setPen(QPen(edgeColor->toQColor(), 3));
        else
            p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
    };
    if (f.shape) {
        p.save();
        p.translate(0, H);
        p.scale(1, -1);
        strokeAndFill(*f.shape);
        p.restore();
    }
    if (f.bulk) {
        const QRectF r = *f.bulk;
        p.fillRect(QRectF(r.left(), H - (r.top() + r.height()), r.width(), r.height()), fill);
    }
    if (f.cap) {
        p.save();
        // Moves the origin to the lower left corner of the cap's box; the scale below then turns
        // its y axis up.
        p.translate(f.capCenter.x() - f.capSize.width() / 2, H - (f.capCenter.y() - f.capSize.height() / 2));
        p.scale(1, -1);
        strokeAndFill(*f.cap);
        p.restore();
    }
    if (f.mark && !f.markImage.isNull()) {
        const QRectF m = *f.mark;
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(m.left(), H - (m.top() + m.height()), m.width(), m.height()), f.markImage);
    }
    if (f.outlineCenter) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(f.outlineCenter->x(), H - f.outlineCenter->y());
        // Transforms reach the path in reverse order: it is centred, then stretched, then moved
        // into place. A stretch of 0.9 makes it 1.11 times as wide.
        p.scale(1 / f.outlineStretch, -f.outlineStretch);
        p.translate(-f.outlineSize.width() / 2, -f.outlineSize.height() / 2);
        QPen pen(quillColor.toQColor(), quillThickness);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(f.outlinePath);
        p.restore();
    }
    if (f.hud) {
        // The debug text: 13 points, system green, at (24, 24) from the bottom left.
        p.save();
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QColor(0x28, 0xCD, 0x41));
        // Text longer than the 240-point box runs on past it, as clipping is off.
        p.drawText(QRectF(24, H - 24 - 20, 240, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                   QString::fromStdString(*f.hud));
        p.restore();
    }
    p.restore();
}
