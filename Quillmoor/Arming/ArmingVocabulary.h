#pragma once

// The words the arming core answers in: the outcome of the arm routine and
// of an automation request, the closed-lid display decisions and the status
// icon's state and tint. Views and the automation surfaces speak these
// without reaching the delegate that produces them.

enum class AutomationResult { armed, disarmed, unchanged, thermalSafety, onBattery, displayCheckFailed, kernelFailed, appNotReady, refusedByModule };
const char* automationResultName(AutomationResult result);

enum class StateChangeOutcome { applied, thermalBlocked, pluggedInOnlyBlocked, displayCheckFailed, kernelFailed };
const char* stateChangeOutcomeName(StateChangeOutcome outcome);

enum class DisplayCheckPresentation { silent, popup, popupAndNotification };

enum class ClosedLidDisplayHold { none, mirroring, leftToMacOS };
enum class ClosedLidDisplayAction { none, switchDownToDisplaySleep, sleepDisplays };
const char* closedLidDisplayHoldName(ClosedLidDisplayHold hold);
const char* closedLidDisplayActionName(ClosedLidDisplayAction action);

enum class StatusIconState { restorePending, armedByCapsLock, armed, keepingAwake, disarmed };

struct StatusIconTint {
    double white = 0;  // 1 white, 0 black
    double alpha = 0;
    bool operator==(const StatusIconTint&) const = default;
};
