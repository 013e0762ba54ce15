#pragma once

// Turns the battery wake sources off, one backup per source, and puts back
// what it found.

#include "QuillmoorCore/Privileged/BatteryWakeSource.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <vector>

namespace BatteryWakeSourcesMachine {

struct Source {
    HelperSettingIO<BatteryWakeSource>* io;
    HelperBackupStore<BatteryWakeSource>* store;
};

HelperSettingResult handle(int64_t request, const std::vector<Source>& sources);

}  // namespace BatteryWakeSourcesMachine
