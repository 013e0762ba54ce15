/*
 * Connects the Caps Lock controller to the host's session and decides what a toggle does. The
 * launch step builds the controller, whose callbacks come back here: one asks whether a Caps Lock
 * session is live, the other reports a toggle. Both depend on capsLockOwnsSession_, which is set
 * when Caps Lock arms or takes over a session and cleared when an arm fails or a status refresh
 * finds nothing armed.
 */
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"

#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"

CapsLockRuntime::Environment CapsLockRuntime::liveEnvironment() {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.controller = CapsLockArmingController::Environment::live();
    environment.releaseHelperUser = [](const std::string& user) { PrivilegedHelperClient::shared()->release(user); };
    return environment;
}

// The constructor is private, which rules out make_shared. A shared_ptr must own the object,
// because launchStep takes a weak pointer to itself.
std::shared_ptr<CapsLockRuntime> CapsLockRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<CapsLockRuntime>(new CapsLockRuntime(std::move(host), std::move(environment)));
}

void CapsLockRuntime::launchStep(LaunchStep& step) {
    if (step.phase != LaunchStep::Phase::coreStarted) return;
    std::weak_ptr<CapsLockRuntime> weak = weak_from_this();
    // The callbacks hold the runtime weakly: the runtime owns the controller, so a strong pointer
    // would form a cycle and neither would be freed. The null pause function makes the controller
    // use the shared pause flag.
    controller_ = std::make_unique<CapsLockArmingController>(
        [weak] {
            auto self = weak.lock();
            return self && self->isCapsLockSessionLive();
        },
        nullptr,
        [weak](bool on) {
            if (auto self = weak.lock()) self->capsLockArmingChanged(on);
        },
        environment_.controller);
    const bool enabled = environment_.defaults->value(CapsLockArmingController::enabledKey);
    controller_->setEnabled(enabled, false);
    refreshStatus();
    // The Caps Lock indicator is gone: its setting goes, and so does its
    // claim on the helper daemon, which otherwise stays registered for it.
    environment_.defaults->removeObject(CapsLockArmingController::retiredHideIndicatorKey);
    if (environment_.releaseHelperUser) environment_.releaseHelperUser("capsLock.indicator");
    // The watcher goes with the runtime, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(environment_.defaults, CapsLockArmingController::enabledKey.name, enabled,
                                                    [weak](bool) {
                                                        if (auto self = weak.lock()) self->capsLockSettingChanged();
                                                    });
}

void CapsLockRuntime::capsLockSettingChanged() {
    if (!controller_) return;
    const bool on = environment_.defaults->value(CapsLockArmingController::enabledKey);
    // Compares with the controller rather than an earlier setting, so a repeated notice does
    // nothing.
    if (on == controller_->isEnabled()) return;
    // Asks for access here, unlike at launch, because the user has just changed the switch.
    controller_->setEnabled(on, true);
    refreshStatus();
}

void CapsLockRuntime::statusStep(StatusStep& step) {
    if (step.phase != StatusStep::Phase::refreshing) return;
    auto host = host_.lock();
    // A claim left standing would make a session armed later by other means look like Caps Lock's,
    // and turning the key off would end it.
    if (!host || !host->isEnabled()) capsLockOwnsSession_ = false;
    if (controller_) controller_->writeLight();
}

void CapsLockRuntime::quitStep(QuitStep& step) {
    if (step.phase != QuitStep::Phase::lidSleepRestored) return;
    if (controller_) controller_->turnCapsLockOff();
}

void CapsLockRuntime::capsLockArmingChanged(bool on) {
    auto host = host_.lock();
    if (!host) return;
    if (!on) {
        // A session armed another way is not Caps Lock's to end.
        if (capsLockOwnsSession_ && host->isEnabled()) host->disarmFromMenu();
        return;
    }
    if (!host->isEnabled()) {
        armFromCapsLock(*host);
        return;
    }
    // A session is already running, so it is kept and changed to Caps Lock's mode instead of being
    // armed again.
    const ArmSessionMode mode = sessionMode();
    capsLockOwnsSession_ = true;
    host->takeOverSession("caps lock", mode);
}

void CapsLockRuntime::armFromCapsLock(ModuleHost& host) {
    // Claimed before arming, so the icon and the light show a Caps Lock
    // session while the arm runs.
    capsLockOwnsSession_ = true;
    (void)host.armFromMenu(sessionMode());  // whether it armed is read back below
    // Dropping the claim after a failed arm lets the controller's next light write turn Caps Lock
    // off again.
    if (!host.isEnabled()) capsLockOwnsSession_ = false;
}

// Read afresh for each arm or takeover, so a changed setting applies from the next one and leaves
// a running session alone.
ArmSessionMode CapsLockRuntime::sessionMode() const {
    return environment_.defaults->value(CapsLockArmingController::oneCloseKey) ? ArmSessionMode::oneClose
                                                                              : ArmSessionMode::persistent;
}

// Also false once the host is gone, so the light goes off rather than showing a session nobody
// holds.
bool CapsLockRuntime::isCapsLockSessionLive() const {
    auto host = host_.lock();
    return capsLockOwnsSession_ && host && host->isEnabled();
}

void CapsLockRuntime::refreshStatus() {
    if (auto host = host_.lock()) host->refreshStatus();
}
