#pragma once

// Caps Lock Arming: the Caps Lock key is the application's switch. Turning
// Caps Lock on asks the owner to arm, turning it off asks it to disarm, and
// the lock state (with its light) follows whether the session that Caps
// Lock owns is live. The controller polls the lock state four times a
// second; `CapsLockArmingSync` keeps its own writes from reading back as the
// user's toggles. In password fields Caps Lock is held off and put back
// afterwards, and while another module (the Cleaning Lock) holds Caps Lock
// the controller only waits. Its runtime (CapsLockRuntime.h) creates and
// drives it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/ClosedLid/Shared/CapsLockArmingPause.h"
#include "Quillmoor/Modules/ClosedLid/Shared/CapsLockLockState.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockTypingFilter.h"

struct CapsLockArmingSync {
    std::optional<bool> lastKnown;
    Time::Date settlesAt = distantPast();

    static constexpr Time::Date distantPast() { return Time::Date{-63113904000.0}; }
    // The state the user asked for, or none.
    std::optional<bool> observe(bool reading, Time::Date at);
    void reset() { *this = CapsLockArmingSync{}; }
    bool operator==(const CapsLockArmingSync&) const = default;
};

class CapsLockArmingController {
public:
    static inline const Preferences::Key<bool> enabledKey{"capsLockArmingEnabled", false};
    static inline const Preferences::Key<bool> oneCloseKey{"capsLockOneClose", false};
    // Left by the retired indicator setting; removed at launch.
    static constexpr const char* retiredHideIndicatorKey = "capsLockHideIndicator";
    static constexpr double pollInterval = 0.25;
    static constexpr double settleSeconds = 0.6;

    // What the controller reads of the system beside the lock state.
    struct Environment {
        std::function<bool()> isTrusted;
        std::function<bool()> isPasswordFieldFocused;
        std::function<void(const std::string& reason)> openAccessibilityGuide;
        std::function<void(const std::string&)> log;
        static Environment live();
    };

    // Written by the Cleaning Lock while its cover is up.
    static inline bool& pausedByOtherModule = CapsLockArmingPause::byOtherModule;

    CapsLockArmingController(std::function<bool()> isQuillmoorOn, std::function<bool()> isPaused,
                             std::function<void(bool)> onRequest, Environment environment = Environment::live());

    void setEnabled(bool enabled, bool askForAccess);
    bool isEnabled() const { return enabled; }
    void writeLight();
    // Caps Lock and its light off, when the controller is on (the quit's step).
    void turnCapsLockOff();

private:
    CapsLockLockState lockState;
    CapsLockTypingFilter typingFilter;
    bool heldOffForPasswordField = false;
    CapsLockArmingSync sync;
    Dispatch::Timer timer;
    bool pausedForOtherModule = false;
    std::function<bool()> isPaused;
    std::function<bool()> isQuillmoorOn;
    std::function<void(bool)> onRequest;
    bool enabled = false;
    Environment env;

    void poll();
    bool holdOffForPasswordField();
    void forceNextWrite();
};

// The live password-field test: secure event input somewhere, and the
// focused element a secure text field (or unknowable without trust).
bool capsLockPasswordFieldFocused();
