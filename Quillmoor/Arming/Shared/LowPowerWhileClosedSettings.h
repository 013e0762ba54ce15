#pragma once
// Low Power While Closed's switch and its owed hand-back: Fan Boost reads
// them to tell whether Low Power Mode is on because that module turned it on.

#include "Platform/Preferences/Preferences.h"

namespace LowPowerWhileClosedSettings {

inline const Preferences::Key<bool> enabledKey{"lowPowerWhileClosedEnabled", false};
inline constexpr const char* owesRestoreKey = "lowPowerWhileClosedOwesRestore";

}  // namespace LowPowerWhileClosedSettings
