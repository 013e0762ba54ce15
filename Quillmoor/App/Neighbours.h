#pragma once

// The least of each neighbouring controller that the arming core calls.
// Each is replaced by the real controller when its own feature lands; until
// then it keeps the state the arming core reads and does nothing else.

#include <optional>
#include <set>
#include <string>

#include "Quillmoor/Arming/SessionTypes.h"

// Hands agent work off before the Mac sleeps.
class FinishWorkController {
public:
    void cancel(const std::string&) {}
    void evaluate(double) {}
    bool isHandedOff() const { return false; }
    void noteLidClosed(double) {}
};

// Mutes or fades the output around a closed-lid session.
class QuietCloseController {
public:
    void restore(const std::string&) {}
    void lidClosed(bool, double) {}
};

// Catches a Mac left awake in a bag.
class BagCheckMonitor {
public:
    void lidClosed() {}
    void lidOpened() {}
};

// The closing overlay and the lid-angle driver.
class VoidOverlay {
public:
    void hideForOtherDisplay() {}
    void pauseRendering() {}
    void startLivenessWatchdog() {}
    bool isVisible() const { return false; }
};
class LidProgressDriver {
public:
    bool samplingPaused = false;
    bool followsArmedClose = false;
    void cancelArmedClose() {}
};

// Keeps the panel on, dark, while an agent needs the screen.
class AgentScreenAutoController {
public:
    enum class Phase { idle, darkOn };
    Phase phase = Phase::idle;
    bool isAsleep() const { return false; }
    void scheduleCheck() {}
    bool lidDidClose(bool, bool, double) { phase = Phase::idle; return false; }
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

// Low Power Mode while the lid is closed.
class LowPowerWhileClosedController {
public:
    void update() {}
};

// What keeps the Mac awake with the lid open.
struct OpenLidAwakeSources {
    std::set<std::string> active;
    static OpenLidAwakeSources& shared() {
        static OpenLidAwakeSources sources;
        return sources;
    }
};
