/*
 * Drives the sheet from a timer and paints the result. Each tick steps the motion and composes a
 * frame, which requests a repaint; paintEvent only draws the stored frame. The timer runs only
 * while rendering is active and the view is visible, and updateLink() has to be called whenever
 * either changes. compose() skips work when nothing visible has changed since the last frame it
 * built.
 */
#include "RavoRez/Void/VoidSheetView.h"

#include "Platform/Time/Clock.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <QPointer>

#include <cmath>

VoidSheetView::VoidSheetView(QWidget* parent) : QuillView(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events pass through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sheet.onIdle = [this] {
        // The view may be gone by the time the queue runs this, so the block holds a guarded
        // pointer.
        QPointer<VoidSheetView> self(this);
        // Never inside a frame step.
        Dispatch::Queue::main().async([self] {
            if (self && self->onIdle) self->onIdle();
        });
    };
}

VoidSheetView::~VoidSheetView() { link.cancel(); }

void VoidSheetView::setRenderingActive(bool on) {
    renderingActive_ = on;
    updateLink();
}

void VoidSheetView::updateLink() {
    const bool wanted = renderingActive_ && isVisible();
    if (!wanted) {
        link.cancel();
        return;
    }
    // A running timer is kept, so repeated calls do not reset the frame clock.
    if (link.isValid()) return;
    lastTimestamp = 0;  // the first step counts as 1/60 s
    QPointer<VoidSheetView> self(this);
    link = Dispatch::Timer::repeating(Dispatch::Queue::main(), 1.0 / 60, [self] {
        if (self) self->tick(double(Time::awakeNanos()) / 1e9);
    });
}

void VoidSheetView::setRenderer(VoidRenderer r) {
    sheet.setRenderer(r);
    // No force needed: a real change has raised the revision, and setting the same value again
    // composes nothing.
    compose(false);
}

void VoidSheetView::setEdgeStyle(VoidEdgeStyle s) {
    sheet.setEdgeStyle(s);
    compose(false);
}

void VoidSheetView::setShowsQuill(bool on) {
    sheet.setShowsQuill(on);
    compose(false);
}

void VoidSheetView::setQuillStyle(VoidSheetRenderer::QuillStyle s) {
    sheet.setQuillStyle(s);
    compose(false);
}

void VoidSheetView::setBackdropColor(std::optional<QuillColor> c) {
    sheet.backdropColor = c;
    // The colour is read while drawing, so the composed frame stays valid.
    update();
}

void VoidSheetView::setEdgeColor(std::optional<QuillColor> c) {
    sheet.edgeColor = c;
    update();
}

void VoidSheetView::jump(double to, double velocity) {
    sheet.jump(to, velocity);
    // Forced, so a frame is built even if the new state matches the last one.
    compose(true);
}

void VoidSheetView::cancelSmoothly(double fadeDuration) {
    sheet.cancelSmoothly(fadeDuration);
    // The fade advances only in ticks, so rendering has to be on.
    if (!renderingActive_) setRenderingActive(true);
}

void VoidSheetView::tick(double timestamp) {
    std::optional<double> dt;
    // Without an earlier timestamp, or when time has not advanced, dt stays empty and step()
    // assumes 1/60 s.
    if (lastTimestamp != 0 && timestamp - lastTimestamp > 0) dt = timestamp - lastTimestamp;
    lastTimestamp = timestamp;
    sheet.step(dt);
    compose(false);
}

void VoidSheetView::compose(bool force) {
    const QSizeF size(width(), height());
    // Comparing with the last composed frame, not the last tick, lets slow drift add up until it
    // is drawn.
    auto hud = sheet.hudText();
    // An unchanged frame costs nothing.
    if (!force && lastBuilt && std::fabs(sheet.tRender() - lastBuilt->t) < 0.00005 &&
        std::fabs(sheet.velocity() - lastBuilt->vel) < 0.0005 && sheet.opacity() == lastBuilt->opacity &&
        size == lastBuilt->size && hud == lastBuilt->hud && sheet.revision() == lastBuilt->revision)
        return;
    // An override wins over the screen's notch.
    if (notchOverride) {
        sheet.notch = notchOverride;
    } else {
        sheet.notch = screen ? notchRect(*screen, size.height()) : std::nullopt;
    }
    sheet.compose(size, frame_);
    lastBuilt = Built{sheet.tRender(), sheet.velocity(), sheet.opacity(), size, std::move(hud), sheet.revision()};
    update();
}

void VoidSheetView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    sheet.draw(p, QSizeF(width(), height()), frame_);
}

void VoidSheetView::showEvent(QShowEvent* e) {
    QuillView::showEvent(e);
    // Also forgets the last build, so the first tick after showing composes anew.
    applyBackingScale();
    updateLink();
}

void VoidSheetView::hideEvent(QHideEvent* e) {
    QuillView::hideEvent(e);
    updateLink();
}

// The mark's pixels follow the screen's backing scale.
void VoidSheetView::applyBackingScale() {
    // Before a native window exists there is no ratio to read, and 2 is assumed.
    const double scale = window() && window()->windowHandle() ? window()->devicePixelRatioF() : 0;
    const double s = scale > 0 ? scale : 2;
    if (s != sheet.backingScale) {
        sheet.backingScale = s;
        sheet.rebuildMark();
    }
    // Dropped even at an unchanged scale, so the next compose is not skipped.
    lastBuilt.reset();
}

bool VoidSheetView::event(QEvent* e) {
    const bool handled = QuillView::event(e);
    bool scaleMayChange = e->type() == QEvent::ScreenChangeInternal;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    scaleMayChange = scaleMayChange || e->type() == QEvent::DevicePixelRatioChange;
#endif
    if (scaleMayChange) {
        // Must come first, as composing copies the mark's image into the frame.
        applyBackingScale();
        compose(false);
    }
    return handled;
}

void VoidSheetView::resizeEvent(QResizeEvent* e) {
    QuillView::resizeEvent(e);
    compose(false);
}
