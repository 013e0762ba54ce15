/*
 * Decides when an illustration's frame clock runs and copies rendered frames to its canvas.
 * Changes in accessibility settings, window visibility or host window all lead to one refresh,
 * which rechecks the conditions and either starts the clock or draws the still frame. While the
 * clock runs, ticks pass elapsed seconds to the renderer.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingSceneDriver.h"

#include <QBoxLayout>

#include "Quillmoor/Interface/Onboarding/WindowOcclusion.h"

std::shared_ptr<OnboardingSceneDriver> OnboardingSceneDriver::make(QWidget* host, Draw draw) {
    return std::shared_ptr<OnboardingSceneDriver>(new OnboardingSceneDriver(host, std::move(draw)));
}

namespace {

QWidget* windowOf(QWidget* host) {
    if (!host) return nullptr;
    if (auto* view = qobject_cast<QuillView*>(host)) return view->hostWindow();
    return host->window();
}

}  // namespace

void OnboardingSceneDriver::refresh() {
    bool shouldRun = wantsRunning && !QuillAccessibility::shared().reduceMotion() && host;
    QWidget* window = shouldRun ? windowOf(host) : nullptr;
    shouldRun = shouldRun && window && WindowOcclusion::isVisible(window);
    if (shouldRun) {
        // A running clock is kept, so repeated refreshes don't restart it.
        if (link) return;
        if (!host) return;
        std::weak_ptr<OnboardingSceneDriver> weak = weak_from_this();
        link = Quill::makeRepeatingTimer(1.0 / preferredRate, [weak] {
            if (auto self = weak.lock()) self->tick(Quill::mediaTime());
        });
        // Zero lets the first tick through the gap test. startTime is kept across stops, so a
        // resumed scene picks up at the time since its first tick, not at 0.
        lastFrame = 0;
        if (startTime == 0 && draw) draw(0.0);
        return;
    }
    link.reset();
    if (draw) draw(std::nullopt);
}

void OnboardingSceneDriver::tick(double now) {
    if (startTime == 0) startTime = now;
    // The gap is a little shorter than 1/18 s (about 0.0556), so a tick arriving 0.054 s after the
    // last frame still draws, while one after 0.03 s is dropped.
    if (lastFrame != 0 && now - lastFrame < minimumFrameGap) return;
    lastFrame = now;
    if (draw) draw(now - startTime);
}

void OnboardingSceneDriver::hostWindowChanged() {
    // Drops the old window's observer first, so it can't drive this scene after the move.
    occlusion.reset();
    if (QWidget* window = windowOf(host)) {
        std::weak_ptr<OnboardingSceneDriver> weak = weak_from_this();
        occlusion = WindowOcclusion::observe(window, [weak] {
            if (auto self = weak.lock()) self->refresh();
        });
    }
    refresh();
}

std::pair<OnboardingSceneFrame*, std::shared_ptr<OnboardingSceneDriver>> OnboardingSceneFrame::wrap(
    QuillIllustrationFrame* illustration, OnboardingSceneDriver::Renderer renderer) {
    auto* frame = new OnboardingSceneFrame;
    auto* pin = new QVBoxLayout(frame);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(illustration);
    frame->setFixedSize(illustration->size().toSize());
    QPointer<QuillIllustrationFrame> weakIllustration(illustration);
    auto draw = [weakIllustration, renderer](std::optional<double> t) {
        if (weakIllustration) showScenePixels(renderer(t), weakIllustration);
    };
    auto driver = OnboardingSceneDriver::make(frame, draw);
    if (weakIllustration) showScenePixels(renderer(std::nullopt), weakIllustration);
    // The callbacks hold the driver weakly and the frame doesn't own it, so the caller must keep
    // the returned driver for the scene to animate.
    std::weak_ptr<OnboardingSceneDriver> weak = driver;
    driver->a11y = QuillAccessibility::shared().observe([weak] {
        if (auto d = weak.lock()) d->refresh();
    });
    frame->onWindowChange = [weak] {
        if (auto d = weak.lock()) d->hostWindowChanged();
    };
    return {frame, driver};
}

void showScenePixels(const OnboardingArt::Pixels& pixels, QuillIllustrationFrame* illustration) {
    if (!illustration) return;
    const auto& canvas = illustration->canvas();
    if (!canvas || pixels.size() != canvas->buffer.size()) return;
    canvas->buffer = pixels;
    canvas->flush();
    illustration->update();
}
