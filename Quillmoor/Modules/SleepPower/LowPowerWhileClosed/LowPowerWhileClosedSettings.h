#pragma once
// Low Power While Closed's switch and its owed hand-back. Fan Boost reads Low
// Power Mode as the user's own only when this module is not holding it on:
// that answer is handed down to it through the built-in module environment.

#include "Platform/Preferences/Preferences.h"

namespace LowPowerWhileClosedSettings {

inline const Preferences::Key<bool> enabledKey{"lowPowerWhileClosedEnabled", false};
inline constexpr const char* owesRestoreKey = "lowPowerWhileClosedOwesRestore";

}  // namespace LowPowerWhileClosedSettings
