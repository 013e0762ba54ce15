#pragma once
// The arming core's session vocabulary as far as the module framework needs
// it. The arming core owns these types; they live here until it lands and
// are meant to move there unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

enum class ArmSessionMode { oneClose = 0, persistent = 1 };

enum class ThermalPressure { nominal, fair, serious, critical, unknown };

std::string thermalPressureRawValue(ThermalPressure pressure);
std::optional<ThermalPressure> thermalPressureFromRaw(const std::string& raw);

// Why a session ended, in the richer form the application delegate uses.
struct ArmEndReason {
    enum class Kind {
        idle, finishWork, batteryBudget, selfArmEnded, module, lidOpened, disarmed,
        lowBattery, heat, sleepInterrupted, unplugged, stoppedEarly, sleepTimer,
        connectionsEnded, finishJobs, sleepUntilReset
    };
    Kind kind = Kind::disarmed;
    int64_t number = 0;      // idle: minutes; batteryBudget: percent used
    std::string first;       // finishWork: headline key; selfArmEnded: owner; module: id
    std::string second;      // selfArmEnded: item; module: line

    static ArmEndReason idle(int64_t minutes) { return {Kind::idle, minutes, {}, {}}; }
    static ArmEndReason finishWork(std::string headlineKey) { return {Kind::finishWork, 0, std::move(headlineKey), {}}; }
    static ArmEndReason batteryBudget(int64_t percentUsed) { return {Kind::batteryBudget, percentUsed, {}, {}}; }
    static ArmEndReason selfArmEnded(std::string owner, std::string item) { return {Kind::selfArmEnded, 0, std::move(owner), std::move(item)}; }
    static ArmEndReason module(std::string id, std::string line) { return {Kind::module, 0, std::move(id), std::move(line)}; }
    static ArmEndReason of(Kind kind) { return {kind, 0, {}, {}}; }

    // The text log lines use ("idle 15", "selfArmEnded armOnWifi", "disarmed").
    std::string logName() const;

    bool operator==(const ArmEndReason&) const = default;
};

// The simpler end reason that session events carry.
struct SessionEndReason {
    enum class Kind {
        idle, batteryBudget, selfArmEnded, module, lidOpened, user, lowBattery, heat, slept,
        unplugged, stoppedEarly, finishWork, sleepTimer, connectionsEnded, finishJobs, sleepUntilReset
    };
    Kind kind = Kind::user;
    int64_t number = 0;      // idle: minutes; batteryBudget: percent used
    std::string identifier;  // selfArmEnded: owner; module: id

    static SessionEndReason of(Kind kind) { return {kind, 0, {}}; }
    static SessionEndReason from(const ArmEndReason& reason);

    // The log text ("idle 15", "module timeLimit", "user").
    std::string description() const;

    bool operator==(const SessionEndReason&) const = default;
};

struct SessionPower {
    std::optional<int> batteryPercent;
    bool onBattery = false;
    std::optional<bool> charging;
    bool operator==(const SessionPower&) const = default;
};

// One kind of a session-event publish, as the module hub receives them.
struct SessionEvent {
    struct Armed { ArmSessionMode mode; bool operator==(const Armed&) const = default; };
    struct Disarmed { SessionEndReason reason; bool operator==(const Disarmed&) const = default; };
    struct SessionEnded { SessionEndReason reason; bool operator==(const SessionEnded&) const = default; };
    struct Paused { ArmSessionMode mode; bool operator==(const Paused&) const = default; };
    struct Resumed { ArmSessionMode mode; bool operator==(const Resumed&) const = default; };
    struct ThermalChanged { ThermalPressure pressure; bool operator==(const ThermalChanged&) const = default; };
    struct PowerChanged { SessionPower power; bool operator==(const PowerChanged&) const = default; };
    struct RestorePendingChanged { bool pending; bool operator==(const RestorePendingChanged&) const = default; };
    struct LidEdge {
        bool closed, armed, externalDisplay;
        bool operator==(const LidEdge&) const = default;
    };
    struct WillSleep {
        bool lidClosed, armed, externalDisplay;
        bool operator==(const WillSleep&) const = default;
    };
    struct DidWake { bool full; bool operator==(const DidWake&) const = default; };
    struct LidClosed { bool operator==(const LidClosed&) const = default; };
    struct LidOpened { bool operator==(const LidOpened&) const = default; };

    using Kind = std::variant<Armed, Disarmed, SessionEnded, Paused, Resumed, ThermalChanged,
                              PowerChanged, RestorePendingChanged, LidEdge, WillSleep, DidWake,
                              LidClosed, LidOpened>;
};
