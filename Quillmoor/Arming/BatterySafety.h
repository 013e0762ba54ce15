#pragma once

// The armed power check's decision: which safety rule, if any, ends an
// armed session after a power-source change or a wake.

#include <optional>
#include <string>

constexpr int lowBatteryLimitPercent = 20;

// The last two distinct battery readings.
struct BatteryPercentTrail {
    std::optional<int> older;
    std::optional<int> newer;

    void move(int percent) {
        if (newer && *newer == percent) return;
        older = newer;
        newer = percent;
    }
    bool operator==(const BatteryPercentTrail&) const = default;
};

enum class ArmedPowerAction {
    telemetryDisarm,
    lowBatteryDisarmOnBattery,
    lowBatteryDisarmOnAC,
    selfArmedUnplugDisarm,
    wontArmUnplugDisarm,
    reapply,
};

struct ArmedPowerInputs {
    bool lowBatteryDisarm = true;
    std::optional<int> percent;            // P, this check's reading
    bool onBattery = false;                // B
    std::optional<int> previousPercent;    // lastBatteryPercent before this check
    std::optional<bool> previousOnBattery; // lastOnBattery before this check
    BatteryPercentTrail previousTrail;
    int missingSamples = 0;                // after this check's update
    bool chargerOnlySession = false;       // only charger-only owners hold the session
    bool batteryAcceptableToAlwaysOn = true;
};

ArmedPowerAction decideArmedPowerAction(const ArmedPowerInputs& in);

// The battery samples the application delegate keeps between checks.
struct BatterySamples {
    std::optional<int> lastBatteryPercent;
    std::optional<bool> lastOnBattery;
    BatteryPercentTrail batteryPercentTrail;
    int missingBatteryPercentSamples = 0;

    // Seeds the samples at a successful arm.
    void seed(std::optional<int> percent, bool onBattery) {
        lastBatteryPercent = percent;
        lastOnBattery = onBattery;
        batteryPercentTrail = {std::nullopt, percent};
        missingBatteryPercentSamples = (onBattery && !percent) ? 1 : 0;
    }
};
