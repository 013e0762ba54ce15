#pragma once

// The session vocabulary shared by the arming core, the module framework and
// every module: modes, end reasons, thermal pressure, power state and the
// session-event kinds.

#include <cstdint>
#include <optional>
#include <string>

enum class ArmSessionMode : int { oneClose = 0, persistent = 1 };

const char* armSessionModeName(ArmSessionMode mode);

// Why a session ended, in the richer form the application delegate uses.
struct ArmEndReason {
    enum class Case {
        idle, finishWork, batteryBudget, selfArmEnded, module, lidOpened, disarmed, lowBattery,
        heat, sleepInterrupted, unplugged, stoppedEarly, sleepTimer, connectionsEnded,
        finishJobs, sleepUntilReset
    };
    Case kind = Case::disarmed;
    int number = 0;           // idle: minutes; batteryBudget: percentUsed
    std::string text;         // selfArmEnded: owner; module: id; finishWork: the headline's key
    std::string detail;       // selfArmEnded: item; module: line

    static ArmEndReason idle(int minutes) { return {Case::idle, minutes}; }
    static ArmEndReason finishWork(std::string headlineKey) { return {Case::finishWork, 0, std::move(headlineKey)}; }
    static ArmEndReason batteryBudget(int percentUsed) { return {Case::batteryBudget, percentUsed}; }
    static ArmEndReason selfArmEnded(std::string owner, std::string item) { return {Case::selfArmEnded, 0, std::move(owner), std::move(item)}; }
    static ArmEndReason module(std::string id, std::string line) { return {Case::module, 0, std::move(id), std::move(line)}; }
    static ArmEndReason of(Case c) { return {c}; }

    // "idle 5", "finishWork <key>", "batteryBudget 40", "selfArmEnded <owner>", "module <id>" or the case name.
    std::string logName() const;
    bool operator==(const ArmEndReason&) const = default;
};

// The simpler end reason that session events carry.
struct SessionEndReason {
    enum class Case {
        idle, batteryBudget, selfArmEnded, module, lidOpened, user, lowBattery, heat, slept,
        unplugged, stoppedEarly, finishWork, sleepTimer, connectionsEnded, finishJobs, sleepUntilReset
    };
    Case kind = Case::user;
    int number = 0;      // idle: minutes; batteryBudget: percentUsed
    std::string text;    // selfArmEnded: owner; module: id

    static SessionEndReason idle(int minutes) { return {Case::idle, minutes}; }
    static SessionEndReason batteryBudget(int percentUsed) { return {Case::batteryBudget, percentUsed}; }
    static SessionEndReason selfArmEnded(std::string owner) { return {Case::selfArmEnded, 0, std::move(owner)}; }
    static SessionEndReason module(std::string id) { return {Case::module, 0, std::move(id)}; }
    static SessionEndReason of(Case c) { return {c}; }

    // The reason the disarm paths publish for an ArmEndReason.
    static SessionEndReason from(const ArmEndReason& reason);

    // Log text: "idle 5", "batteryBudget 40", "selfArmEnded <owner>", "module <id>" or the case name.
    std::string description() const;
    bool operator==(const SessionEndReason&) const = default;
};

enum class ThermalPressure { nominal, fair, serious, critical, unknown };

namespace Thermal {
const char* rawValue(ThermalPressure pressure);
std::optional<ThermalPressure> fromRaw(const std::string& raw);
// 0 nominal, 1 fair, 2 serious, 3 critical, anything else unknown.
ThermalPressure fromProcessState(long state);
// Serious, critical and unknown count as hot.
bool isHot(ThermalPressure pressure);
// The localized title of the raw value (the raw value is its own default).
std::string localizedTitle(ThermalPressure pressure);
}  // namespace Thermal

struct SessionPower {
    std::optional<int> batteryPercent;
    bool onBattery = false;
    std::optional<bool> charging;
    bool operator==(const SessionPower&) const = default;
};
