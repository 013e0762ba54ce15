#include "Quillmoor/Arming/BatterySafety.h"

ArmedPowerAction decideArmedPowerAction(const ArmedPowerInputs& in) {
    const bool previouslyOnAC = in.previousOnBattery.has_value() && !*in.previousOnBattery;
    if (in.lowBatteryDisarm) {
        if (!in.percent && in.onBattery && in.missingSamples >= 2) return ArmedPowerAction::telemetryDisarm;
        if (in.percent && in.onBattery && *in.percent <= lowBatteryLimitPercent &&
            (previouslyOnAC || (in.previousPercent && *in.previousPercent > lowBatteryLimitPercent))) {
            return ArmedPowerAction::lowBatteryDisarmOnBattery;
        }
        const auto& t = in.previousTrail;
        if (in.percent && !in.onBattery && t.older && t.newer && *in.percent != *t.newer &&
            *in.percent <= lowBatteryLimitPercent && *t.newer >= lowBatteryLimitPercent + 1 && *t.newer < *t.older) {
            return ArmedPowerAction::lowBatteryDisarmOnAC;
        }
    }
    if (in.onBattery && in.chargerOnlySession && previouslyOnAC) return ArmedPowerAction::selfArmedUnplugDisarm;
    if (in.onBattery && previouslyOnAC && !in.batteryAcceptableToAlwaysOn) return ArmedPowerAction::wontArmUnplugDisarm;
    return ArmedPowerAction::reapply;
}
