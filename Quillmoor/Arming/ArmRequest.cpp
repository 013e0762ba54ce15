#include "Quillmoor/Arming/ArmRequest.h"

ArmVerdict checkArm(const ArmConditions& conditions) {
    if (!conditions.hardwareObserved) return {ArmBlock::hardwareUnavailable};
    if (!conditions.pidRecordInPlace) return {ArmBlock::crashRecordMissing};
    if (!conditions.displayTopologyKnown) return {ArmBlock::displayTopologyUnavailable};
    if (conditions.thermalState >= 2) {
        const ThermalPressure pressure = conditions.thermalState == 2   ? ThermalPressure::serious
                                         : conditions.thermalState == 3 ? ThermalPressure::critical
                                                                        : ThermalPressure::unknown;
        return {ArmBlock::thermal, pressure};
    }
    if (conditions.chargerOnly && conditions.powerSourceType == "Battery Power") return {ArmBlock::chargerOnly};
    return {};
}
