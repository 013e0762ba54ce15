#pragma once

// What a caller asks of the arm routine, and the checks an arm must pass
// before the kernel flag is touched. The check is a pure function of what the
// routine read from the Mac, so every refusal and its order is a table test;
// the routine itself only gathers the readings and carries the verdict out.

#include <optional>
#include <string>

#include "Quillmoor/Arming/ArmingVocabulary.h"
#include "Quillmoor/Arming/SessionTypes.h"

// One call of the arm routine. `keepsPanel` only matters when disarming,
// `mode` and `presentation` only when arming; `pausingForDisplay` is false at
// every call. Without a `sessionEndReason` the one made from `endReason` is used.
struct ArmRequest {
    bool armed = false;
    bool keepsPanel = false;
    bool pausingForDisplay = false;
    ArmSessionMode mode = ArmSessionMode::oneClose;
    DisplayCheckPresentation presentation = DisplayCheckPresentation::silent;
    ArmEndReason endReason = ArmEndReason::of(ArmEndReason::Case::disarmed);
    std::optional<SessionEndReason> sessionEndReason;

    static ArmRequest arm(ArmSessionMode mode, DisplayCheckPresentation presentation,
                          ArmEndReason endReason = ArmEndReason::of(ArmEndReason::Case::disarmed)) {
        return {.armed = true, .mode = mode, .presentation = presentation, .endReason = endReason};
    }
    static ArmRequest disarm(ArmEndReason endReason, std::optional<SessionEndReason> sessionEndReason = std::nullopt) {
        return {.armed = false, .endReason = endReason, .sessionEndReason = sessionEndReason};
    }
};

// What the arm routine read before deciding.
struct ArmConditions {
    bool hardwareObserved = true;     // the power-source and lid observers both exist
    bool pidRecordInPlace = true;     // the pid file crash recovery reads was written
    bool displayTopologyKnown = true; // the online display list could be read and is not empty
    int thermalState = 0;             // the process thermal state: 0 nominal … 3 critical
    bool chargerOnly = false;         // Always On While Plugged In is on and may not arm on battery
    std::string powerSourceType;      // the providing power source type, "unknown" when none
};

enum class ArmBlock { none, hardwareUnavailable, crashRecordMissing, displayTopologyUnavailable, thermal, chargerOnly };

struct ArmVerdict {
    ArmBlock block = ArmBlock::none;
    ThermalPressure pressure = ThermalPressure::nominal;  // set for a thermal block
    bool operator==(const ArmVerdict&) const = default;
};

// The first check that fails, in the order hardware, pid record, displays,
// thermal, charger-only; `none` when the arm may go on to the kernel.
ArmVerdict checkArm(const ArmConditions& conditions);
