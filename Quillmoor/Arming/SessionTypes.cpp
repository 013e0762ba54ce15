/*
 * Converts the session vocabulary to text and between its forms. An ArmEndReason becomes a
 * SessionEndReason through from, and each has its own text form for logs, built from a case name
 * plus a number or text where the case carries one. The thermal functions map between process
 * states, raw strings and ThermalPressure values, with rawValue as the single source of the
 * strings. The functions keep no state of their own.
 */
#include "Quillmoor/Arming/SessionTypes.h"

#include "Quillmoor/Arming/Shared/Localized.h"

const char* armSessionModeName(ArmSessionMode mode) {
    // A value other than persistent gives "oneClose".
    return mode == ArmSessionMode::persistent ? "persistent" : "oneClose";
}

namespace {

// Lists every case without a default, so a compiler that warns about unhandled enum values can
// point out a new one. The return after the switch covers a value outside the enum.
const char* armCaseName(ArmEndReason::Case c) {
    using C = ArmEndReason::Case;
    switch (c) {
        case C::idle: return "idle";
        case C::finishWork: return "finishWork";
        case C::batteryBudget: return "batteryBudget";
        case C::selfArmEnded: return "selfArmEnded";
        case C::module: return "module";
        case C::lidOpened: return "lidOpened";
        case C::disarmed: return "disarmed";
        case C::lowBattery: return "lowBattery";
        case C::heat: return "heat";
        case C::sleepInterrupted: return "sleepInterrupted";
        case C::unplugged: return "unplugged";
        case C::stoppedEarly: return "stoppedEarly";
        case C::sleepTimer: return "sleepTimer";
        case C::connectionsEnded: return "connectionsEnded";
        case C::finishJobs: return "finishJobs";
        case C::sleepUntilReset: return "sleepUntilReset";
    }
    return "disarmed";
}

// Matches the other table except for two names: this type says user and slept where ArmEndReason
// says disarmed and sleepInterrupted.
const char* sessionCaseName(SessionEndReason::Case c) {
    using C = SessionEndReason::Case;
    switch (c) {
        case C::idle: return "idle";
        case C::batteryBudget: return "batteryBudget";
        case C::selfArmEnded: return "selfArmEnded";
        case C::module: return "module";
        case C::lidOpened: return "lidOpened";
        case C::user: return "user";
        case C::lowBattery: return "lowBattery";
        case C::heat: return "heat";
        case C::slept: return "slept";
        case C::unplugged: return "unplugged";
        case C::stoppedEarly: return "stoppedEarly";
        case C::finishWork: return "finishWork";
        case C::sleepTimer: return "sleepTimer";
        case C::connectionsEnded: return "connectionsEnded";
        case C::finishJobs: return "finishJobs";
        case C::sleepUntilReset: return "sleepUntilReset";
    }
    return "user";
}

}  // namespace

// The detail field is left out of the text, so two module reasons with the same id and different
// lines log alike.
std::string ArmEndReason::logName() const {
    switch (kind) {
        case Case::idle: return "idle " + std::to_string(number);
        case Case::finishWork: return "finishWork " + text;
        case Case::batteryBudget: return "batteryBudget " + std::to_string(number);
        case Case::selfArmEnded: return "selfArmEnded " + text;
        case Case::module: return "module " + text;
        default: return armCaseName(kind);
    }
}

// The conversion loses information and cannot be reversed: detail is dropped, and so is the
// headline key of finishWork. A finishWork reason with the key "k" logs as "finishWork k" before
// the conversion and as "finishWork" after it.
SessionEndReason SessionEndReason::from(const ArmEndReason& reason) {
    using A = ArmEndReason::Case;
    using S = SessionEndReason::Case;
    switch (reason.kind) {
        case A::idle: return idle(reason.number);
        case A::finishWork: return of(S::finishWork);
        case A::batteryBudget: return batteryBudget(reason.number);
        case A::selfArmEnded: return selfArmEnded(reason.text);
        case A::module: return module(reason.text);
        case A::lidOpened: return of(S::lidOpened);
        // A plain disarm is reported as the user's own action, which is also the fallback at the
        // end.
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

std::string SessionEndReason::description() const {
    switch (kind) {
        case Case::idle: return "idle " + std::to_string(number);
        case Case::batteryBudget: return "batteryBudget " + std::to_string(number);
        case Case::selfArmEnded: return "selfArmEnded " + text;
        case Case::module: return "module " + text;
        // finishWork lands here too, since this type carries no key for it.
        default: return sessionCaseName(kind);
    }
}

namespace Thermal {

// These strings are read back by fromRaw and also serve as the keys for localizedTitle, so
// changing one affects both.
const char* rawValue(ThermalPressure pressure) {
    switch (pressure) {
        case ThermalPressure::nominal: return "nominal";
        case ThermalPressure::fair: return "fair";
        case ThermalPressure::serious: return "serious";
        case ThermalPressure::critical: return "critical";
        case ThermalPressure::unknown: return "unknown";
    }
    return "unknown";
}

// Searches by way of rawValue, so the two directions cannot drift apart. A new pressure must be
// added to this list, or its string will not be recognised. The match is exact: "serious" is
// found, while "Serious" gives nullopt. The text "unknown" is a valid value and differs from
// unrecognised text.
std::optional<ThermalPressure> fromRaw(const std::string& raw) {
    for (auto p : {ThermalPressure::nominal, ThermalPressure::fair, ThermalPressure::serious,
                   ThermalPressure::critical, ThermalPressure::unknown}) {
        if (raw == rawValue(p)) return p;
    }
    return std::nullopt;
}

// The numbers follow the order of the system's process thermal states. A state of 4 or -1 becomes
// unknown, which isHot then treats like serious.
ThermalPressure fromProcessState(long state) {
    switch (state) {
        case 0: return ThermalPressure::nominal;
        case 1: return ThermalPressure::fair;
        case 2: return ThermalPressure::serious;
        case 3: return ThermalPressure::critical;
        default: return ThermalPressure::unknown;
    }
}

// Fair does not count as hot. Unknown does, so a caller that must tell a real high reading from an
// unrecognised one has to look at the value itself.
bool isHot(ThermalPressure pressure) {
    return pressure == ThermalPressure::serious || pressure == ThermalPressure::critical ||
           pressure == ThermalPressure::unknown;
}

// The raw string is the lookup key, not the finished title.
std::string localizedTitle(ThermalPressure pressure) { return localized(rawValue(pressure)); }

}  // namespace Thermal
