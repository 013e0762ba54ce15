#pragma once
// Always On While Plugged In's identifier, switch and battery choice. Only the
// module reads them; its trigger declares the switch and the battery choice,
// and everything that defers to Always On reads them through the self-arm
// controller (`SelfArmController::switchHold`).

#include "Platform/Preferences/Preferences.h"

namespace AlwaysOnAtHome {

inline constexpr const char* moduleID = "alwaysOnAtHome";
inline const Preferences::Key<bool> enabledKey{"alwaysOnAtHomeEnabled", false};
// Only a stored Boolean counts (`armsOnBattery`).
inline const Preferences::Key<bool> armsOnBatteryKey{"alwaysOnArmsOnBattery", true};

// A missing value, or one that is no Boolean, reads as true.
bool armsOnBattery(const Preferences::Defaults& defaults);

}  // namespace AlwaysOnAtHome
