#pragma once

// The display accessibility options of the simulated Mac that the workspace
// reports (System Settings > Accessibility > Display).

namespace Workspace {

constexpr const char* NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

struct AccessibilityDisplayOptions {
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool differentiateWithoutColor = false;
    bool operator==(const AccessibilityDisplayOptions&) const = default;
};

// All four options; every one off when never set, when the simulated Mac
// cannot be read or when the read is made to fail ("accessibility.read").
AccessibilityDisplayOptions accessibilityDisplayOptions();

// Whether the user asked for reduced motion (the same rules).
bool accessibilityDisplayShouldReduceMotion();

// The user turns an option on or off; a change posts the workspace's
// display-options notification.
void setAccessibilityDisplayShouldReduceMotion(bool on);
void setAccessibilityDisplayShouldIncreaseContrast(bool on);
void setAccessibilityDisplayShouldReduceTransparency(bool on);

// Makes the options' section known to the simulated Mac (status lines).
void registerAccessibilityWithSimulatedMac();

}  // namespace Workspace
