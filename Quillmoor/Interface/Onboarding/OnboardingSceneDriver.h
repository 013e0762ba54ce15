#pragma once

// Runs an onboarding illustration only while it is worth it: its page is on
// screen (`wantsRunning`), its window can be seen and Reduce Motion is off.
// Otherwise it draws the still frame and holds no frame clock. While it runs
// it draws at most 18 frames a second.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QPointer>

#include "Quillmoor/Interface/Onboarding/OnboardingArt.h"
#include "QuillmoorDesign/Containers/IllustrationFrame.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/Timers.h"

class OnboardingSceneFrame;

class OnboardingSceneDriver : public std::enable_shared_from_this<OnboardingSceneDriver> {
public:
    using Draw = std::function<void(std::optional<double> elapsed)>;
    using Renderer = std::function<OnboardingArt::Pixels(std::optional<double>)>;

    static constexpr double minimumFrameGap = 0.05355555555555555;
    static constexpr double preferredRate = 18;

    static std::shared_ptr<OnboardingSceneDriver> make(QWidget* host, Draw draw);

    void refresh();
    void hostWindowChanged();
    // The frame clock's action: `now` in seconds on the media clock.
    void tick(double now);
    bool running() const { return link != nullptr; }

    QPointer<QWidget> host;
    Draw draw;
    std::unique_ptr<Quill::RepeatingTimer> link;
    double startTime = 0;
    double lastFrame = 0;
    bool wantsRunning = false;
    QuillObservation a11y;
    std::shared_ptr<void> occlusion;

private:
    OnboardingSceneDriver(QWidget* host, Draw draw) : host(host), draw(std::move(draw)) {}
};

// Holds an illustration and tells its driver when it moves to another window.
class OnboardingSceneFrame : public QuillView {
    Q_OBJECT
public:
    explicit OnboardingSceneFrame(QWidget* parent = nullptr) : QuillView(parent) {}
    std::function<void()> onWindowChange;
    bool isFlipped() const override { return true; }

    // The frame around one illustration and its renderer; the renderer's
    // still frame is shown at once.
    static std::pair<OnboardingSceneFrame*, std::shared_ptr<OnboardingSceneDriver>> wrap(QuillIllustrationFrame* illustration,
                                                                                         OnboardingSceneDriver::Renderer onWindowChange);

protected:
    void viewDidMoveToWindow() override {
        if (onWindowChange) onWindowChange();
    }
};

// Puts pixels on an illustration's canvas when they fit it exactly.
void showScenePixels(const OnboardingArt::Pixels& pixels, QuillIllustrationFrame* illustration);
