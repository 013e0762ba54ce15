#pragma once

// Caps Lock Arming's runtime: the Caps Lock key as the user's arming switch.
// The controller follows the key and keeps its light on the session; this
// decides what a toggle does, through the host, as the menu would: on arms
// (or takes a running session over), off ends only a session Caps Lock owns.
// The claim ends at each status refresh that finds nothing armed, so every
// way of ending a session ends it. Made at the launch core's step before
// anything arms by itself; the hub calls it at once at the status refresh
// and at the quit's step after lid sleep is given back. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"

class ModuleHost;

class CapsLockRuntime final : public ModuleRuntime, public std::enable_shared_from_this<CapsLockRuntime> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        // What the controller reads of the system beside the lock state.
        CapsLockArmingController::Environment controller;
        // Ends a helper-daemon registration made under that name.
        std::function<void(const std::string& user)> releaseHelperUser;
    };
    // The standard preferences, the live system and the shared helper client.
    static Environment liveEnvironment();

    static std::shared_ptr<CapsLockRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    // At the launch core's start: makes the controller with the stored
    // switch (asking no access), retires the old indicator and follows the switch.
    void launchStep(LaunchStep& step) override;
    // First in each status refresh: the claim ends once nothing is armed.
    void statusStep(StatusStep& step) override;
    // Once lid sleep is given back at the quit: Caps Lock (state and light)
    // off, while the module is on.
    void quitStep(QuitStep& step) override;

    // The user turned Caps Lock on or off while the module is on.
    void capsLockArmingChanged(bool on);
    // Caps Lock armed the session or took it over; its light and colours show it.
    bool capsLockOwnsSession() const { return capsLockOwnsSession_; }
    // The status item, the lid overlay and the Armed row show that claim.
    ModuleRuntimeStatus status() override { return {.ownsArmedSession = capsLockOwnsSession_}; }
    // Following the key (the module is on).
    bool isFollowingKey() const { return controller_ && controller_->isEnabled(); }

private:
    CapsLockRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
        : host_(std::move(host)), environment_(std::move(environment)) {}
    void capsLockSettingChanged();
    // The arm Caps Lock asks for when no session exists.
    void armFromCapsLock(ModuleHost& host);
    ArmSessionMode sessionMode() const;
    // The session Caps Lock owns is armed: the lock state and light show it.
    bool isCapsLockSessionLive() const;
    void refreshStatus();

    std::weak_ptr<ModuleHost> host_;
    Environment environment_;
    std::unique_ptr<CapsLockArmingController> controller_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
    bool capsLockOwnsSession_ = false;
};
