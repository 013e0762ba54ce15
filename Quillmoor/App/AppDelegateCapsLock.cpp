// Caps Lock as the arming switch: the controller reports the user's toggles
// here, and this decides what they do to the session. A Caps Lock arm takes
// over a session already armed; Caps Lock off ends only a session it owns.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

ArmSessionMode capsLockMode() {
    return Preferences::Defaults::standard()->boolForKey(CapsLockArmingController::oneCloseKey) ? ArmSessionMode::oneClose
                                                                                                 : ArmSessionMode::persistent;
}

}  // namespace

void AppDelegate::startCapsLockArming() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    capsLockArming = std::make_unique<CapsLockArmingController>(
        [weak] {
            auto s = weak.lock();
            return s && s->isCapsLockSessionLive();
        },
        nullptr,
        [weak](bool on) {
            if (auto s = weak.lock()) s->capsLockArmingChanged(on);
        });
    capsLockArming->setEnabled(Preferences::Defaults::standard()->boolForKey(CapsLockArmingController::enabledKey), false);
    refreshStatus();
    // The Caps Lock indicator is gone: its setting goes, and so does its
    // claim on the helper daemon, which otherwise stays registered for it.
    Preferences::Defaults::standard()->removeObject("capsLockHideIndicator");
    PrivilegedHelperClient::shared()->release("capsLock.indicator");
    capsLockSwitch = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), CapsLockArmingController::enabledKey,
                                                           [weak](bool) {
                                                               if (auto s = weak.lock()) s->capsLockSettingChanged();
                                                           });
}

bool AppDelegate::isCapsLockSessionLive() const { return capsLockOwnsSession && isEnabled; }

void AppDelegate::capsLockArmingChanged(bool on) {
    if (on) {
        if (isEnabled) {
            const ArmSessionMode mode = capsLockMode();
            capsLockOwnsSession = true;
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
    if (!capsLockOwnsSession || !isEnabled) return;
    disarmFromMenu();
}

void AppDelegate::armFromCapsLock() {
    capsLockOwnsSession = true;
    const ArmSessionMode mode = capsLockMode();
    withCoreTransition([&] {
        setArmed(ArmRequest::arm(mode, DisplayCheckPresentation::popup));
    });
    if (!isEnabled) capsLockOwnsSession = false;
}

void AppDelegate::capsLockSettingChanged() {
    if (!capsLockArming) return;
    const bool on = Preferences::Defaults::standard()->boolForKey(CapsLockArmingController::enabledKey);
    if (on == capsLockArming->isEnabled) return;
    capsLockArming->setEnabled(on, true);
    refreshStatus();
}

void AppDelegate::turnCapsLockOffAtQuit() {
    if (capsLockArming && capsLockArming->isEnabled) capsLockArming->lockState.write(false);
}
