#pragma once

// Low power mode for the closed-lid part of a session, per power profile.

#include "QuillmoorCore/Privileged/BatteryPowerMode.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <string_view>

// One profile's power mode is a reversible setting like any other.
using BatteryPowerModeIO = HelperSettingIO<BatteryPowerMode>;
using BatteryLowPowerBackupStore = HelperBackupStore<BatteryPowerMode>;

BatteryLowPowerResult batteryLowPowerResult(HelperSettingResult result);
// The case name, as the daemon's log lines show it.
std::string_view caseName(BatteryLowPowerResult result);

namespace BatteryLowPowerMachine {

// The adapter profile takes part only when both its IO and store are given.
BatteryLowPowerResult handle(int64_t request, BatteryPowerModeIO& io, BatteryLowPowerBackupStore& store,
                             BatteryPowerModeIO* adapterIO, BatteryLowPowerBackupStore* adapterStore);

}  // namespace BatteryLowPowerMachine
