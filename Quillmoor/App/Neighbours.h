#pragma once

// The least of each neighbouring controller that the arming core calls.
// Each is replaced by the real controller when its own feature lands; until
// then it keeps the state the arming core reads and does nothing else.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/SessionTypes.h"
#include "QuillmoorTokens/Color.h"

// Mutes or fades the output around a closed-lid session.
class QuietCloseController {
public:
    void restore(const std::string&) {}
    void lidClosed(bool, double) {}
};

// The closing overlay. Until it lands it keeps only the state its callers
// read.

// The five colours of the closing sheet and its mark.
struct VoidAccent {
    QuillColor light, body, deep, dusk, night;
    bool operator==(const VoidAccent&) const = default;
};

class VoidSheetView {
public:
    double tTarget = 0;
    bool renderingActive = false;
    std::optional<double> cancelFadeElapsed;  // a cancel fade runs
    double cancelFadeDuration = 0.22;
    void jump(double to, double velocity) {
        (void)to;
        (void)velocity;
        cancelFadeElapsed.reset();
    }
    void cancelSmoothly(double fadeDuration) {
        tTarget = 0;
        cancelFadeDuration = std::max(fadeDuration, 0.001);
        cancelFadeElapsed = 0.0;
        renderingActive = true;
    }
};

class VoidOverlay {
public:
    VoidSheetView view;
    Dispatch::Timer staleWatchdog;  // the liveness watchdog while it runs
    double staleInterval = 1.5;
    std::function<void()> onStalled;
    std::function<void(const std::string&)> diag;
    std::function<VoidAccent()> accent;
    std::optional<VoidAccent> appliedAccent;  // asked of `accent` at every activation
    bool windowVisible = false;

    void activate() {
        if (accent) appliedAccent = accent();
        view.jump(0, 0);
        view.renderingActive = true;
        windowVisible = true;
        startLivenessWatchdog();
    }
    void update(double progress) { view.tTarget = progress; }
    void startLivenessWatchdog() {
        staleWatchdog = Dispatch::Timer::repeating(Dispatch::Queue::main(), std::min(staleInterval / 3, 0.5), [] {});
    }
    void pauseRendering() {
        staleWatchdog = Dispatch::Timer();
        view.renderingActive = false;
    }
    void hideForOtherDisplay() {
        view.renderingActive = false;
        if (!windowVisible) return;
        windowVisible = false;
        if (diag) diag("gesture overlay: hidden; another display shows the picture");
    }
    bool isVisible() const { return windowVisible; }
};

// Software updates, checked in the background.
class UpdaterController {
public:
    void checkInBackgroundIfDue() {}
};

// Consent-based reporting of session problems.
class AnalyticsClient {
public:
    enum class Category { safetyIntervention, failure };
    void recordSessionProblem(Category, const std::string&) {}
};

// Popups under the status item.
class QuillmoorPopupPresenter {
public:
    void presentDisplayWarning() {}
    void presentDisplayWarningAlongsideBanner() {}
    void presentSessionInterrupted() {}
};

// Caps lock as an arming switch.
class CapsLockArmingController {
public:
    void writeLight() {}
};

// What keeps the Mac awake with the lid open.
struct OpenLidAwakeSources {
    std::set<std::string> active;
    static OpenLidAwakeSources& shared() {
        static OpenLidAwakeSources sources;
        return sources;
    }
};
