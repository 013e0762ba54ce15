#pragma once

// The simulated Mac's system appearance, dark or light (System Settings >
// Appearance), which the menu bar and the status items on it follow. A
// change posts the distributed interface-theme notification.

namespace Workspace {

constexpr const char* AppleInterfaceThemeChangedNotification = "AppleInterfaceThemeChangedNotification";

// Light until the user picks dark, and when the simulated Mac cannot be
// read or the read is made to fail ("appearance.read").
bool systemAppearanceIsDark();

// The user picks the appearance; a change posts the notification.
void setSystemAppearanceDark(bool dark);

// Makes the appearance's section known to the simulated Mac (its status line).
void registerAppearanceWithSimulatedMac();

}  // namespace Workspace
