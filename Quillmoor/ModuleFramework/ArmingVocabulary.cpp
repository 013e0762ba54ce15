/*
 * Turns thermal pressures and session end reasons into fixed text, and reduces the delegate's
 * detailed end reason to the simpler one that session events carry. An ArmEndReason can be logged
 * directly with logName() or passed through from() and then logged with description(), and the two
 * texts can differ for the same ending. The functions keep no state and depend only on their
 * input. Each switch names its cases without a default and is followed by a fallback for values
 * outside the enum.
 */
#include "Quillmoor/ModuleFramework/ArmingVocabulary.h"

// thermalPressureFromRaw() compares against these strings, so each must stay distinct.
std::string thermalPressureRawValue(ThermalPressure pressure) {
    switch (pressure) {
    case ThermalPressure::nominal: return "nominal";
    case ThermalPressure::fair: return "fair";
    case ThermalPressure::serious: return "serious";
    case ThermalPressure::critical: return "critical";
    case ThermalPressure::unknown: return "unknown";
    }
    return "unknown";
}

// Tries each pressure's own text, so the two directions cannot drift apart. The match is exact:
// "serious" is found, "Serious" gives nullopt. The text "unknown" is a real value, not a failure.
// A new pressure has to be added to this list too.
std::optional<ThermalPressure> thermalPressureFromRaw(const std::string& raw) {
    for (auto p : {ThermalPressure::nominal, ThermalPressure::fair, ThermalPressure::serious,
                   ThermalPressure::critical, ThermalPressure::unknown}) {
        if (thermalPressureRawValue(p) == raw) return p;
    }
    return std::nullopt;
}

// Leaves out the second string, so a module's line or the item of a self-arm never reaches this
// text.
std::string ArmEndReason::logName() const {
    switch (kind) {
    case Kind::idle: return "idle " + std::to_string(number);
    case Kind::finishWork: return "finishWork " + first;
    case Kind::batteryBudget: return "batteryBudget " + std::to_string(number);
    case Kind::selfArmEnded: return "selfArmEnded " + first;
    case Kind::module: return "module " + first;
    case Kind::lidOpened: return "lidOpened";
    case Kind::disarmed: return "disarmed";
    case Kind::lowBattery: return "lowBattery";
    case Kind::heat: return "heat";
    case Kind::sleepInterrupted: return "sleepInterrupted";
    case Kind::unplugged: return "unplugged";
    case Kind::stoppedEarly: return "stoppedEarly";
    case Kind::sleepTimer: return "sleepTimer";
    case Kind::connectionsEnded: return "connectionsEnded";
    case Kind::finishJobs: return "finishJobs";
    case Kind::sleepUntilReset: return "sleepUntilReset";
    }
    return "disarmed";
}

// Loses detail on purpose of the smaller type: the second string is dropped, and so is
// finishWork's headline key. Two kinds change name, disarmed to user and sleepInterrupted to
// slept.
SessionEndReason SessionEndReason::from(const ArmEndReason& reason) {
    using A = ArmEndReason::Kind;
    using S = SessionEndReason::Kind;
    switch (reason.kind) {
    case A::idle: return {S::idle, reason.number, {}};
    case A::finishWork: return of(S::finishWork);
    case A::batteryBudget: return {S::batteryBudget, reason.number, {}};
    case A::selfArmEnded: return {S::selfArmEnded, 0, reason.first};
    case A::module: return {S::module, 0, reason.first};
    case A::lidOpened: return of(S::lidOpened);
    case A::disarmed: return of(S::user);
    case A::lowBattery: return of(S::lowBattery);
    case A::heat: return of(S::heat);
    case A::sleepInterrupted: return of(S::slept);
    case A::unplugged: return of(S::unplugged);
    case A::stoppedEarly: return of(S::stoppedEarly);
    case A::sleepTimer: return of(S::sleepTimer);
    case A::connectionsEnded: return of(S::connectionsEnded);
    case A::finishJobs: return of(S::finishJobs);
    case A::sleepUntilReset: return of(S::sleepUntilReset);
    }
    return of(S::user);
}

// An ending logged as "finishWork" plus its key by logName() is plain "finishWork" here, and
// "disarmed" there reads "user" here.
std::string SessionEndReason::description() const {
    switch (kind) {
    case Kind::idle: return "idle " + std::to_string(number);
    case Kind::batteryBudget: return "batteryBudget " + std::to_string(number);
    case Kind::selfArmEnded: return "selfArmEnded " + identifier;
    case Kind::module: return "module " + identifier;
    case Kind::lidOpened: return "lidOpened";
    case Kind::user: return "user";
    case Kind::lowBattery: return "lowBattery";
    case Kind::heat: return "heat";
    case Kind::slept: return "slept";
    case Kind::unplugged: return "unplugged";
    case Kind::stoppedEarly: return "stoppedEarly";
    case Kind::finishWork: return "finishWork";
    case Kind::sleepTimer: return "sleepTimer";
    case Kind::connectionsEnded: return "connectionsEnded";
    case Kind::finishJobs: return "finishJobs";
    case Kind::sleepUntilReset: return "sleepUntilReset";
    }
    return "user";
}
