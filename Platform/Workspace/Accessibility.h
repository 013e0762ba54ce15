#pragma once

// The display accessibility options of the simulated Mac that the workspace
// reports (System Settings > Accessibility > Display).

namespace Workspace {

// Whether the user asked for reduced motion; false when the option was never
// set or the simulated Mac cannot be read.
bool accessibilityDisplayShouldReduceMotion();

// The user turns Reduce Motion on or off.
void setAccessibilityDisplayShouldReduceMotion(bool on);

// Makes the options' section known to the simulated Mac (status lines).
void registerAccessibilityWithSimulatedMac();

}  // namespace Workspace
