// Caps Lock as the arming switch: the controller reports the user's toggles
// here, and this decides what they do to the session. A Caps Lock arm takes
// over a session already armed; Caps Lock off ends only a session it owns.

#include "Quillmoor/App/AppDelegateCapsLock.h"

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

ArmSessionMode capsLockMode() {
    return Preferences::Defaults::standard()->value(CapsLockArmingController::oneCloseKey) ? ArmSessionMode::oneClose
                                                                                                 : ArmSessionMode::persistent;
}

}  // namespace

void CapsLockPart::start(Host host) {
    host_ = std::move(host);
    controller_ = std::make_unique<CapsLockArmingController>(host_.sessionLive, nullptr, host_.toggled);
    controller_->setEnabled(Preferences::Defaults::standard()->value(CapsLockArmingController::enabledKey), false);
    if (host_.refreshStatus) host_.refreshStatus();
    // The Caps Lock indicator is gone: its setting goes, and so does its
    // claim on the helper daemon, which otherwise stays registered for it.
    Preferences::Defaults::standard()->removeObject(CapsLockArmingController::retiredHideIndicatorKey);
    PrivilegedHelperClient::shared()->release("capsLock.indicator");
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), CapsLockArmingController::enabledKey.name,
                                                    [this](bool) { settingChanged(); });
}

void CapsLockPart::settingChanged() {
    if (!controller_) return;
    const bool on = Preferences::Defaults::standard()->value(CapsLockArmingController::enabledKey);
    if (on == controller_->isEnabled) return;
    controller_->setEnabled(on, true);
    if (host_.refreshStatus) host_.refreshStatus();
}

void CapsLockPart::writeLight() {
    if (controller_) controller_->writeLight();
}

void CapsLockPart::turnOffAtQuit() {
    if (controller_ && controller_->isEnabled) controller_->lockState.write(false);
}

void AppDelegate::startCapsLockArming() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    CapsLockPart::Host host;
    host.sessionLive = [weak] {
        auto s = weak.lock();
        return s && s->isCapsLockSessionLive();
    };
    host.toggled = [weak](bool on) {
        if (auto s = weak.lock()) s->capsLockArmingChanged(on);
    };
    host.refreshStatus = [weak] {
        if (auto s = weak.lock()) s->refreshStatus();
    };
    capsLock.start(std::move(host));
}

bool AppDelegate::isCapsLockSessionLive() const { return capsLock.ownsSession() && isEnabled; }

void AppDelegate::capsLockArmingChanged(bool on) {
    if (on) {
        if (isEnabled) {
            const ArmSessionMode mode = capsLockMode();
            capsLock.claimSession();
            selfArmController()->sessionTakenOver("caps lock");
            armSessionMode = mode;
            DiagnosticLog::log("caps lock took over the armed session");
            refreshStatus();
            sessionEvents->publish(SessionEventInput::modeChanged(mode));
            return;
        }
        armFromCapsLock();
        return;
    }
    if (!capsLock.ownsSession() || !isEnabled) return;
    disarmFromMenu();
}

void AppDelegate::armFromCapsLock() {
    capsLock.claimSession();
    const ArmSessionMode mode = capsLockMode();
    withCoreTransition([&] {
        setArmed(ArmRequest::arm(mode, DisplayCheckPresentation::popup));
    });
    if (!isEnabled) capsLock.sessionEnded();
}

void AppDelegate::turnCapsLockOffAtQuit() { capsLock.turnOffAtQuit(); }
