#pragma once

// The Cleaning Lock in the module hub: offers "Lock for Cleaning" in the
// status menu, starts a lock with the current settings when chosen, and
// ends a running one when the lid closes, the Mac sleeps, the screen
// locks, the Mac arms or resumes a session, the module is turned off, or
// the application quits. It tells the hub when a cover goes up or comes
// down, so the hub polls the screen-lock state only while one is up.

#include <functional>
#include <memory>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

class ModuleHost;

class CleaningLockRuntime final : public ModuleRuntime, public std::enable_shared_from_this<CleaningLockRuntime> {
public:
    // The live environment: the system's continuous clock, this
    // application's presentation and activation, the cover windows on every
    // screen, a 0.1 s ticker, the key tap, a Caps Lock connection of its own.
    static CleaningLockController::Environment liveEnvironment();

    static std::shared_ptr<CleaningLockRuntime> make(std::weak_ptr<ModuleHost> host,
                                                     CleaningLockController::Environment env = liveEnvironment(),
                                                     std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard());

    // Starts a lock with the current settings when the module is on.
    void lock();
    // The menu item's action: the lock starts on a later turn of the main queue.
    void lockFromMenu();

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void sessionStarted(ArmSessionMode) override;
    void sessionResumed(ArmSessionMode) override;
    bool wantsScreenLockEvents() const override;
    void screenLockChanged(bool locked) override;
    std::optional<ModuleMenuSlot> statusMenuSlot() const override;
    StatusMenuItem statusMenuItem() override;
    void appWillQuit() override;

    std::weak_ptr<ModuleHost> host;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::function<bool()> isReleased;
    std::shared_ptr<CleaningLockController> controller;
    Preferences::Observation defaultsObserver;

private:
    CleaningLockRuntime() = default;
    bool moduleOn() const;
};
