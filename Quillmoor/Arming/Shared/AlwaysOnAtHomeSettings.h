#pragma once
// Always On While Plugged In's switch and battery choice: the arming core and
// the modules that defer to Always On read them here, below every module.

#include "Platform/Preferences/Preferences.h"

namespace AlwaysOnAtHome {

inline const Preferences::Key<bool> enabledKey{"alwaysOnAtHomeEnabled", false};
// Only a stored Boolean counts (`armsOnBattery`).
inline const Preferences::Key<bool> armsOnBatteryKey{"alwaysOnArmsOnBattery", true};

// A missing value, or one that is no Boolean, reads as true.
bool armsOnBattery(const Preferences::Defaults& defaults);

}  // namespace AlwaysOnAtHome
