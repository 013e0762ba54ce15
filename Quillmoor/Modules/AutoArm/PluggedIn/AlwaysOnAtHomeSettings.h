#pragma once
// Always On While Plugged In's identifier, switch and battery choice. Only the
// module and the delegate read them; the modules that defer to Always On get
// what they need through their host (`ModuleHost::pluggedInHold`).

#include "Platform/Preferences/Preferences.h"

namespace AlwaysOnAtHome {

inline constexpr const char* moduleID = "alwaysOnAtHome";
inline const Preferences::Key<bool> enabledKey{"alwaysOnAtHomeEnabled", false};
// Only a stored Boolean counts (`armsOnBattery`).
inline const Preferences::Key<bool> armsOnBatteryKey{"alwaysOnArmsOnBattery", true};

// A missing value, or one that is no Boolean, reads as true.
bool armsOnBattery(const Preferences::Defaults& defaults);

}  // namespace AlwaysOnAtHome
