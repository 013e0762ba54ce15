/*
 * Defines the values that pass through the tracker and the tracker itself. A SessionEventInput
 * goes into apply, which updates the SessionSnapshot and returns SessionEventKind values; a
 * SessionEvent then pairs one kind with a time and a snapshot. Inputs and kinds are flat records
 * tagged by their kind field, and their factory functions fill just the fields that the case uses.
 * The tracker takes no lock, so its caller must serialize access to it.
 */
#pragma once

// Turns what publishers report about the arm session into session-event
// kinds, dropping repeats against the snapshot it keeps.

#include <optional>
#include <vector>

#include "Quillmoor/Arming/SessionTypes.h"

// Seconds since the 2001 reference date.
using SessionDate = double;

// Whether the session is armed, and in which mode. Read the mode after checking the armed flag,
// since off() leaves it at its default.
struct SessionPhase {
    bool armed = false;
    ArmSessionMode mode = ArmSessionMode::oneClose;  // meaningful only while armed
    static SessionPhase off() { return {}; }
    static SessionPhase armedIn(ArmSessionMode m) { return {true, m}; }
    // Two phases that are off compare equal whatever their modes: {false, oneClose} equals {false,
    // persistent}.
    bool operator==(const SessionPhase& o) const { return armed == o.armed && (!armed || mode == o.mode); }
};

// The state after the latest input. It is a plain value, so a copy stays fixed while the tracker
// moves on.
struct SessionSnapshot {
    SessionPhase phase;
    bool lidClosed = false;
    // Start time of the running closed-lid part, empty when none runs. The lid can be closed while
    // this is empty, for example when it was shut with the session off.
    std::optional<SessionDate> closedSince;
    ThermalPressure thermal = ThermalPressure::nominal;
    SessionPower power;
    bool restorePending = false;
    bool operator==(const SessionSnapshot&) const = default;
};

// One outcome of an input. Which fields carry meaning depends on the kind; the others stay at
// their defaults.
struct SessionEventKind {
    enum class Case {
        armed, disarmed, sessionEnded, paused, resumed, thermalChanged, powerChanged,
        restorePendingChanged, lidEdge, willSleep, didWake, lidClosed, lidOpened
    };
    Case kind = Case::armed;
    ArmSessionMode mode = ArmSessionMode::oneClose;  // armed, paused, resumed
    SessionEndReason reason;                         // disarmed, sessionEnded
    ThermalPressure thermal = ThermalPressure::nominal;
    SessionPower power;
    bool flag = false;             // restorePendingChanged; didWake: full
    bool closed = false;           // lidEdge: closed; willSleep: lidClosed
    bool armed = false;            // lidEdge, willSleep
    bool externalDisplay = false;  // lidEdge, willSleep

    // The braces set kind because it is the first member of an aggregate. Moving another member
    // ahead of it, or adding a constructor, would break these factories.
    static SessionEventKind armedIn(ArmSessionMode m) { SessionEventKind k{Case::armed}; k.mode = m; return k; }
    static SessionEventKind disarmed(SessionEndReason r) { SessionEventKind k{Case::disarmed}; k.reason = std::move(r); return k; }
    static SessionEventKind sessionEnded(SessionEndReason r) { SessionEventKind k{Case::sessionEnded}; k.reason = std::move(r); return k; }
    static SessionEventKind thermalChanged(ThermalPressure p) { SessionEventKind k{Case::thermalChanged}; k.thermal = p; return k; }
    static SessionEventKind powerChanged(SessionPower p) { SessionEventKind k{Case::powerChanged}; k.power = p; return k; }
    static SessionEventKind restorePendingChanged(bool f) { SessionEventKind k{Case::restorePendingChanged}; k.flag = f; return k; }
    static SessionEventKind lidEdge(bool closed, bool armed, bool external) { SessionEventKind k{Case::lidEdge}; k.closed = closed; k.armed = armed; k.externalDisplay = external; return k; }
    static SessionEventKind willSleep(bool lidClosed, bool armed, bool external) { SessionEventKind k{Case::willSleep}; k.closed = lidClosed; k.armed = armed; k.externalDisplay = external; return k; }
    static SessionEventKind didWake(bool full) { SessionEventKind k{Case::didWake}; k.flag = full; return k; }
    static SessionEventKind of(Case c) { return SessionEventKind{c}; }

    // Compares the fields that the case does not use as well. Two equal events match because the
    // factories leave those fields at their defaults, so code that fills a record by hand should
    // do the same.
    bool operator==(const SessionEventKind&) const = default;
};

// One delivered event: its kind, the time of the publish and the snapshot after it.
struct SessionEvent {
    using Kind = SessionEventKind;
    Kind kind;
    SessionDate at = 0;
    SessionSnapshot snapshot;
    bool operator==(const SessionEvent&) const = default;
};

// One report from a publisher, before repeats are dropped. The flags a, b and c change meaning
// with the kind, so build inputs through the factories, whose parameter names tell which flag is
// which.
struct SessionEventInput {
    enum class Case {
        armed, modeChanged, disarmed, lidClosed, closedPartEnded, thermal, power,
        restorePending, lidEdge, willSleep, didWake, lidOpened
    };
    // The default is the case that needs no further field.
    Case kind = Case::lidOpened;
    ArmSessionMode mode = ArmSessionMode::oneClose;
    SessionEndReason reason;
    ThermalPressure thermal = ThermalPressure::nominal;
    SessionPower power;
    bool a = false;  // armed: lidClosed; lidClosed: armedClose; restorePending; lidEdge: closed; willSleep: lidClosed; didWake: full
    bool b = false;  // lidEdge, willSleep: armed
    bool c = false;  // lidEdge, willSleep: externalDisplay

    static SessionEventInput armed(ArmSessionMode m, bool lidClosed) { SessionEventInput i{Case::armed}; i.mode = m; i.a = lidClosed; return i; }
    static SessionEventInput modeChanged(ArmSessionMode m) { SessionEventInput i{Case::modeChanged}; i.mode = m; return i; }
    static SessionEventInput disarmed(SessionEndReason r) { SessionEventInput i{Case::disarmed}; i.reason = std::move(r); return i; }
    static SessionEventInput lidClosed(bool armedClose) { SessionEventInput i{Case::lidClosed}; i.a = armedClose; return i; }
    static SessionEventInput closedPartEnded(SessionEndReason r) { SessionEventInput i{Case::closedPartEnded}; i.reason = std::move(r); return i; }
    static SessionEventInput thermalInput(ThermalPressure p) { SessionEventInput i{Case::thermal}; i.thermal = p; return i; }
    static SessionEventInput powerInput(SessionPower p) { SessionEventInput i{Case::power}; i.power = p; return i; }
    static SessionEventInput restorePendingInput(bool f) { SessionEventInput i{Case::restorePending}; i.a = f; return i; }
    static SessionEventInput lidEdge(bool closed, bool armed, bool external) { SessionEventInput i{Case::lidEdge}; i.a = closed; i.b = armed; i.c = external; return i; }
    static SessionEventInput willSleep(bool lidClosed, bool armed, bool external) { SessionEventInput i{Case::willSleep}; i.a = lidClosed; i.b = armed; i.c = external; return i; }
    static SessionEventInput didWake(bool full) { SessionEventInput i{Case::didWake}; i.a = full; return i; }
    static SessionEventInput lidOpened() { return SessionEventInput{Case::lidOpened}; }
};

// Holds the session state between inputs; apply is the way to change it, because it keeps the
// snapshot and the two repeat filters in step.
struct SessionEventTracker {
    SessionSnapshot snapshot;
    // Kept apart from snapshot.lidClosed because a lidEdge input leaves the snapshot untouched;
    // the two can therefore differ. Empty until the first edge.
    std::optional<bool> lastLidEdgeClosed;
    // Empty means no wake since the last willSleep, false a wake that was not full, and true a
    // full wake. willSleep empties it so that the next wake is reported again.
    std::optional<bool> wakeSinceSleep;

    // The time is used just to stamp the start of a closed part. Callers should keep the order of
    // the returned kinds, since one input can yield several.
    std::vector<SessionEventKind> apply(const SessionEventInput& input, SessionDate at);

private:
    // Leaves the original start time in place when called during a running part.
    void beginClosedPart(SessionDate at, std::vector<SessionEventKind>& out);
    void endClosedPart(const SessionEndReason& reason, std::vector<SessionEventKind>& out);
};
