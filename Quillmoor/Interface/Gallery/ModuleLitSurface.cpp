/*
 * Holds the look of a lit plate and paints it, and plays light timelines on it. Tone, ring and
 * scale live as values on the bg layer; interaction code animates them and paint() reads their
 * presentation values, so a half-finished animation is drawn half way. The sweep decides how much
 * of the outline ring shows, and its paths are cut on first use after a change. ModuleLightPlayer
 * samples its timeline at each tick and writes scale and sweep to the surface, while the sprite
 * goes out through showSprite.
 */
#include "Quillmoor/Interface/Gallery/ModuleLitSurface.h"

#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }
bool increaseContrast() { return QuillAccessibility::shared().increaseContrast(); }
double easeOut(double x) { return QuillCurve::easeOut().value(std::clamp(x, 0.0, 1.0)); }

// The outline ring of a plate: a rounded rectangle less its inset. Cutting one
// path out of another is costly and a grid has many plates of the same few
// sizes, so the rings are kept by size, radius and width (GUI thread only).
QPainterPath ringPath(double width, double height, double radius, double w) {
    static std::map<std::tuple<double, double, double, double>, QPainterPath> kept;
    const auto key = std::make_tuple(width, height, radius, w);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    const QRectF local(0, 0, width, height);
    QPainterPath outer, inner;
    outer.addRoundedRect(local, radius, radius);
    const QRectF in = local.adjusted(w, w, -w, -w);
    // The inner radius shrinks with the inset so the ring keeps its width round the corners:
    // radius 12 and width 2 give 10.
    inner.addRoundedRect(in, std::max(radius - w, 0.0), std::max(radius - w, 0.0));
    if (kept.size() >= 64) kept.clear();  // resizing by dragging makes a new size at each step
    // Returned by value, so a later clear() cannot take the path away from a caller. QPainterPath
    // shares its data, which keeps the copy cheap.
    return kept.emplace(key, outer.subtracted(inner)).first->second;
}
}  // namespace

ModuleLitSurface::ModuleLitSurface(double radius) : bg(std::make_shared<QuillLayer>()), radius(radius) {
    bg->cornerRadius = radius;
    bg->setValue(toneKey, 0);
    bg->setValue(ringKey, 0);
    bg->setValue(scaleKey, 1);
}

// Gives the part of the plane on the origin's side of a slanted line that moves towards the bottom
// right as p grows. At p 0.5 the line joins the top right and bottom left corners; at 1 it passes
// through the bottom right corner, so the whole plate is covered. The early return and the minimum
// size of 1 also keep the division by the line's length from being one by zero.
QPainterPath ModuleLitSurface::sweepRegion(double p, double width, double height) {
    const double W = std::max(width, 1.0), H = std::max(height, 1.0);
    QPainterPath path;
    if (p <= 0) return path;
    const double ext = 4 * (W + H);
    // Along the line through (2pW, 0) and (0, 2pH), extended both ways, closed towards the origin.
    const QPointF a(2 * p * W, 0), b(0, 2 * p * H);
    const QPointF dir = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF a2 = a - dir * ext, b2 = b + dir * ext;
    const QPointF back(-ext, -ext);
    path.moveTo(a2);
    path.lineTo(b2);
    path.lineTo(QPointF(back.x(), b2.y()));
    path.lineTo(QPointF(a2.x(), back.y()));
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

void ModuleLitSurface::layout(const QRectF& rect) {
    bg->frame = rect;
    ring = ringPath(rect.width(), rect.height(), radius, increaseContrast() ? 2 : 1);
    // Setting the same sweep again drops the paths cut from the old ring. It also hides the bright
    // edge until the next step asks for it.
    setSweep(sweep, false);
    updateAppearance(false);
}

void ModuleLitSurface::setSweep(double value, bool edge) {
    sweep = value;
    // Reads outline, so a caller that changes the outline must do so before calling this.
    outlineShown = sweep > 0 && outline != Outline::none;
    edgeShown = outlineShown && edge;
    cut_.reset();
}

// What it cuts depends on the sweep, the edge, the ring and the frame: each
// is set through setSweep() (layout() calls it), which drops the cut.
void ModuleLitSurface::cutPaths() const {
    if (cut_) return;
    // Filled even when nothing is shown, because outlinePath() and edgePath() dereference it and
    // then return an empty path.
    cut_.emplace();
    if (!ring || !outlineShown) return;
    const double W = bg->frame.width(), H = bg->frame.height();
    cut_->outline = sweep >= 1 ? *ring : ring->intersected(sweepRegion(sweep, W, H));
    // The edge is the band of the ring covered in the last 0.08 of the sweep: at 0.5 it runs from
    // 0.42 to 0.5.
    if (edgeShown)
        cut_->edge = sweepRegion(sweep, W, H).subtracted(sweepRegion(std::max(sweep - 0.08, 0.0), W, H)).intersected(*ring);
}

const QPainterPath& ModuleLitSurface::outlinePath() const {
    cutPaths();
    return cut_->outline;
}

const QPainterPath& ModuleLitSurface::edgePath() const {
    cutPaths();
    return cut_->edge;
}

void ModuleLitSurface::animate(const char* key, double target, double duration) {
    // Read before the new value is set, so an animation that interrupts another starts from what
    // is on screen. The target is stored at once and remains when the animation is gone.
    const double from = bg->presentationValue(key).value_or(target);
    bg->setValue(key, target);
    if (duration <= 0 || from == target) {
        bg->removeAnimation(key);
        return;
    }
    bg->addAnimation(std::make_shared<QuillBasicAnimation>(key, from, target, duration, QuillCurve::easeOut()), key);
}

void ModuleLitSurface::updateAppearance(bool animated) {
    double duration = 0;
    // Called after the flags change, so the duration belongs to the state being entered: 0.08 s
    // into a press, 0.12 s into a hover, 0.28 s back to rest. Reduced motion uses 0.15 s for all
    // three.
    if (animated) duration = reduceMotion() ? 0.15 : pressed ? 0.08 : hovering ? 0.12 : 0.28;
    animate(toneKey, pressed ? 2 : hovering ? 1 : 0, duration);
    animate(ringKey, (hovering || increaseContrast()) ? 1 : 0, duration);
}

void ModuleLitSurface::setPressed(bool value) {
    if (value == pressed) return;
    pressed = value;
    updateAppearance(true);
    // With reduced motion the plate changes tone but does not shrink.
    const double target = (pressed && !reduceMotion()) ? 0.985 : 1;
    animate(scaleKey, target, pressed ? 0.08 : 0.25);
}

void ModuleLitSurface::resetInteraction() {
    // With neither flag set this leaves early, so a release that is still easing out carries on.
    if (!hovering && !pressed) return;
    hovering = false;
    pressed = false;
    updateAppearance(false);
    setTransformScale(1);
}

void ModuleLitSurface::setHoverFraction(double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Both animations are dropped first so that the fraction is what shows. hovering is left
    // alone, so the next updateAppearance() goes back to the flags.
    bg->removeAnimation(toneKey);
    bg->removeAnimation(ringKey);
    bg->setValue(toneKey, f);
    bg->setValue(ringKey, increaseContrast() ? 1 : f);
}

void ModuleLitSurface::setTransformScale(double value) {
    bg->removeAnimation(scaleKey);
    bg->setValue(scaleKey, value);
}

QuillColor ModuleLitSurface::shownPlateColor() const {
    // Tone runs from 0 at rest through 1 for hover to 2 for pressed, so 1.5 lies half way between
    // s2 and s3.
    const double tone = bg->presentationValue(toneKey).value_or(0);
    if (tone <= 1) return Quill::Color::s1.blend(Quill::Color::s2, tone);
    return Quill::Color::s2.blend(Quill::Color::s3, tone - 1);
}

double ModuleLitSurface::shownRingOpacity() const { return bg->presentationValue(ringKey).value_or(0); }
double ModuleLitSurface::shownScale() const { return bg->presentationValue(scaleKey).value_or(1); }

void ModuleLitSurface::paint(QPainter& painter) const {
    const QRectF f = bg->frame;
    if (f.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double s = shownScale();
    // Scales about the plate's centre, then moves the origin to its top left corner, where the
    // ring and sweep paths start.
    painter.translate(f.center());
    painter.scale(s, s);
    painter.translate(-f.width() / 2, -f.height() / 2);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, f.width(), f.height()), radius, radius);
    painter.fillPath(plate, shownPlateColor().toQColor());
    const double ringOpacity = shownRingOpacity();
    if (ringOpacity > 0) {
        // The same one-point ring at every frame of a hover: kept by size.
        painter.setOpacity(ringOpacity);
        painter.fillPath(ringPath(f.width(), f.height(), radius, 1), (increaseContrast() ? Quill::Color::strokeHC : ringColor).toQColor());
        painter.setOpacity(1);
    }
    if (outlineShown) painter.fillPath(outlinePath(), outlineFill.toQColor());
    if (edgeShown) painter.fillPath(edgePath(), Quill::Color::ice.toQColor());
    painter.restore();
}

void ModuleLightPlayer::play(ModuleLightTimeline::Kind kind, std::function<void()> completion) {
    if (ticker.isRunning()) {
        // Keeps what the interrupted run was showing, for step() to continue from. A scale of 1
        // needs no easing and is left out.
        interruptedSweep = surface->sweep;
        interruptedScale = surface->scale == 1 ? std::nullopt : std::optional<double>(surface->scale);
    } else {
        interruptedSweep.reset();
        interruptedScale.reset();
    }
    timeline = ModuleLightTimeline{kind};
    // The tick holds no ownership, so releasing the player ends the run. The player itself must be
    // owned by a shared_ptr, or this is empty and the first tick stops.
    std::weak_ptr<ModuleLightPlayer> weak = weak_from_this();
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    ticker.run([weak, done](double t) {
        auto self = weak.lock();
        if (!self || !self->timeline) return false;
        // The end of the timeline is not drawn here. The completion has to set the final look;
        // without one the last step stays.
        if (t >= self->timeline->duration()) {
            self->timeline.reset();
            self->interruptedSweep.reset();
            self->interruptedScale.reset();
            if (*done) (*done)();
            return false;
        }
        self->step(t);
        return true;
    });
}

// Leaves the surface as the last step drew it and does not call the completion.
void ModuleLightPlayer::stop() {
    ticker.stop();
    timeline.reset();
    interruptedSweep.reset();
    interruptedScale.reset();
}

void ModuleLightPlayer::step(double t) {
    const auto s = timeline->sample(t);
    double sweep = s.sweep;
    if (interruptedSweep) {
        // Keeps the outline from jumping when a run is interrupted. A turn-off that starts at 0.6
        // holds there until its own falling sweep gets below 0.6; the other kinds hold until
        // theirs rises above it.
        sweep = timeline->kind.which == ModuleLightTimeline::Kind::Case::turnOff ? std::min(sweep, *interruptedSweep)
                                                                                 : std::max(sweep, *interruptedSweep);
    }
    double scale = s.scale;
    // Blends from the interrupted scale at t 0 to the timeline's own by 0.12 s.
    if (interruptedScale) scale = *interruptedScale + (s.scale - *interruptedScale) * easeOut(t / 0.12);
    if (showSprite) showSprite(s.light, s.drop);
    surface->scale = scale;
    surface->setTransformScale(scale);
    // The sweep may have been held at 1 above, and a full outline gets no edge.
    surface->setSweep(sweep, s.edge && sweep < 1);
}
