#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeSettings.h"

namespace AlwaysOnAtHome {

bool armsOnBattery(const Preferences::Defaults& defaults) {
    // Not `value()`: a number or "NO" must not read as a choice of won't arm.
    auto value = defaults.objectForKey(armsOnBatteryKey.name);
    const bool* flag = value ? value->get<bool>() : nullptr;
    return flag ? *flag : armsOnBatteryKey.defaultValue;
}

}  // namespace AlwaysOnAtHome
