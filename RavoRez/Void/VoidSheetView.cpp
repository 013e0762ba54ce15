#include "RavoRez/Void/VoidSheetView.h"

#include "Platform/Time/Clock.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

VoidSheetView::VoidSheetView(QWidget* parent) : QuillView(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sheet.onIdle = [this] {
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
    if (link.isValid()) return;
    lastTimestamp = 0;  // the first step counts as 1/60 s
    QPointer<VoidSheetView> self(this);
    link = Dispatch::Timer::repeating(Dispatch::Queue::main(), 1.0 / 60, [self] {
        if (self) self->tick(double(Time::awakeNanos()) / 1e9);
    });
}

void VoidSheetView::jump(double to, double velocity) {
    sheet.jump(to, velocity);
    compose(true);
}

void VoidSheetView::cancelSmoothly(double fadeDuration) {
    sheet.cancelSmoothly(fadeDuration);
    if (!renderingActive_) setRenderingActive(true);
}

void VoidSheetView::tick(double timestamp) {
    std::optional<double> dt;
    if (lastTimestamp != 0 && timestamp - lastTimestamp > 0) dt = timestamp - lastTimestamp;
    lastTimestamp = timestamp;
    sheet.step(dt);
    compose(false);
}

void VoidSheetView::compose(bool force) {
    const QSizeF size(width(), height());
    // An unchanged frame costs nothing.
    if (!force && lastBuilt && std::fabs(sheet.tRender() - lastBuilt->t) < 0.00005 &&
        std::fabs(sheet.velocity() - lastBuilt->vel) < 0.0005 && sheet.opacity() == lastBuilt->opacity &&
        size == lastBuilt->size)
        return;
    sheet.compose(size, frame_);
    lastBuilt = Built{sheet.tRender(), sheet.velocity(), sheet.opacity(), size};
    update();
}

void VoidSheetView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VoidSheetRenderer::draw(p, QSizeF(width(), height()), frame_, sheet.voidColor);
}

void VoidSheetView::showEvent(QShowEvent* e) {
    QuillView::showEvent(e);
    lastBuilt.reset();
    updateLink();
}

void VoidSheetView::hideEvent(QHideEvent* e) {
    QuillView::hideEvent(e);
    updateLink();
}

void VoidSheetView::resizeEvent(QResizeEvent* e) {
    QuillView::resizeEvent(e);
    compose(false);
}
