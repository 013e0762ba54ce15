#pragma once

// The one way tests reach the delegate's private state. A test drives the
// delegate through its events and the simulated Mac and checks what the user
// gets; it takes this probe only for a state no event reaches (a restore left
// owed, a gesture stopped mid-close, a hub of test runtimes).

#include <memory>

#include "Quillmoor/App/AppDelegate.h"

class AppDelegateTestProbe {
public:
    explicit AppDelegateTestProbe(AppDelegate& delegate) : d_(delegate) {}

    auto& onboardingWC() { return d_.onboardingWC; }
    auto& reviewWC() { return d_.reviewWC; }
    auto& statusMenuBuilder() { return d_.statusMenuBuilder; }
    auto& settingsWC() { return d_.settingsWC; }
    auto& preparedSettingsWC() { return d_.preparedSettingsWC_; }
    auto& pendingAutomationRequests() { return d_.pendingAutomationRequests; }
    auto& presentConfigureFailureAlert() { return d_.presentConfigureFailureAlert; }
    auto& voidOverlay() { return d_.voidOverlay; }
    auto& lidDriver() { return d_.lidDriver; }
    auto& stallGraceTimer() { return d_.stallGraceTimer; }
    auto& moduleScreenLockTimer() { return d_.moduleScreenLockTimer; }
    auto& quillmoor() { return d_.quillmoor; }
    auto& internalDisplayBrightness() { return d_.internalDisplayBrightness; }
    auto& lidReopenLockPolicy() { return d_.lidReopenLockPolicy; }
    auto& armSessionMode() { return d_.armSessionMode; }
    auto& powerSourceObserver() { return d_.powerSourceObserver; }
    auto& sleepAfterDisarmWatch() { return d_.sleepAfterDisarmWatch; }
    auto& reconciledThisWake() { return d_.reconciledThisWake; }
    auto& closedLidDisplayHold() { return d_.closedLidDisplayHold; }
    auto& analytics() { return d_.analytics; }
    auto& surveyCoordinator() { return d_.surveyCoordinator; }
    auto& surveyWC() { return d_.surveyWC; }
    auto& additionalDisplayWarningPresenter() { return d_.additionalDisplayWarningPresenter; }
    auto& kernelRestorePending() { return d_.kernelRestorePending; }
    auto& kernelRestoreRetryDelay() { return d_.kernelRestoreRetryDelay; }
    auto& gestureCreatedArm() { return d_.gestureCreatedArm; }
    auto& armedClosePlaying() { return d_.armedClosePlaying; }
    auto& lastDisplaySleepRequest() { return d_.lastDisplaySleepRequest; }
    auto& pendingSleepInterruptionID() { return d_.pendingSleepInterruptionID; }
    auto& isDuplicateInstance() { return d_.isDuplicateInstance; }
    auto& launchSteps() { return d_.launchSteps; }
    auto& sessionEvents() { return d_.sessionEvents; }
    auto& moduleHub() { return d_.moduleHub; }

private:
    AppDelegate& d_;
};

inline AppDelegateTestProbe testProbe(AppDelegate& delegate) { return AppDelegateTestProbe(delegate); }
inline AppDelegateTestProbe testProbe(const std::shared_ptr<AppDelegate>& delegate) { return AppDelegateTestProbe(*delegate); }
