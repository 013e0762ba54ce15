#pragma once

// Caps Lock as the arming switch, the part the delegate holds: the
// controller that follows the key and its light, and the module switch it
// follows, and whether Caps Lock owns the armed session. What a toggle does
// to the session is the delegate's (it owns the session); this part reports
// the toggles.
// Main thread only.

#include <functional>
#include <memory>

#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"

class CapsLockPart {
public:
    struct Host {
        // Whether the session Caps Lock armed is live (its light shows it).
        std::function<bool()> sessionLive;
        // The user turned Caps Lock on or off while the module is on.
        std::function<void(bool on)> toggled;
        // The module switch changed what the part does: the status shows it.
        std::function<void()> refreshStatus;
    };

    CapsLockPart() = default;
    CapsLockPart(const CapsLockPart&) = delete;
    CapsLockPart& operator=(const CapsLockPart&) = delete;

    // Makes the controller with the stored switch and follows the switch.
    void start(Host host);
    // The light follows the session after every arm-state change.
    void writeLight();
    // Caps Lock (state and light) off at quit, while the module is on.
    void turnOffAtQuit();

    // Caps Lock armed the session or took it over.
    void claimSession() { ownsSession_ = true; }
    // The session ended, or Caps Lock's arm did not happen.
    void sessionEnded() { ownsSession_ = false; }

    bool isStarted() const { return controller_ != nullptr; }
    // The armed session is Caps Lock's: its light and its colours show it.
    bool ownsSession() const { return ownsSession_; }
    // Following the key (the module is on).
    bool isEnabled() const { return controller_ && controller_->isEnabled; }

private:
    void settingChanged();

    Host host_;
    std::unique_ptr<CapsLockArmingController> controller_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
    bool ownsSession_ = false;
};
