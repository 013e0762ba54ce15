#pragma once

// Sleep Until Reset's pure planning values: which agent threads the module
// waits on, when the Mac is to be woken for the usage-limit resets, and the
// phase the module is in. Snapshots in, values out; nothing here touches
// the system.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHold.h"

struct SleepUntilResetWatch {
    std::set<std::string> members;

    SleepUntilResetWatch() = default;
    // The ids of the working threads.
    explicit SleepUntilResetWatch(const std::vector<AgentThread>& threads);

    bool operator==(const SleepUntilResetWatch&) const = default;
};

struct SleepUntilResetPlan {
    static constexpr double resetLead = 60;        // wake this long after a reset
    static constexpr double minimumLead = 60;      // the helper's window
    static constexpr double maximumLead = 691200;
    static constexpr double clusterSpan = 300;     // resets this close share a wake
    static constexpr double leastFirstWake = 300;  // a plan's first wake lies at least this far ahead

    // Ascending, each on a whole Unix second.
    std::vector<Time::Date> wakes;

    static std::optional<SleepUntilResetPlan> make(const SleepUntilResetWatch& watch, const std::vector<AgentThread>& threads,
                                                   const std::vector<AgentLimit>& limits, Time::Date now);
    static std::vector<Time::Date> wakeTimes(const std::vector<AgentLimit>& limits, const std::vector<Time::Date>& carrying,
                                             Time::Date now);
    // The wakes strictly later than `date`, in order.
    std::vector<Time::Date> wakesAfter(Time::Date date) const;

    bool operator==(const SleepUntilResetPlan&) const = default;
};

struct SleepUntilResetPhase {
    enum class Case { planned, asleep, awake, idle };

    Case kind = Case::idle;
    SleepUntilResetPlan plan;                 // planned, asleep, awake
    Time::Date at;                            // planned: the earliest sleep
    std::optional<SleepUntilResetHold> hold;  // planned (optional), awake (always)

    static SleepUntilResetPhase planned(SleepUntilResetPlan plan, Time::Date at, std::optional<SleepUntilResetHold> hold) {
        return {Case::planned, std::move(plan), at, std::move(hold)};
    }
    static SleepUntilResetPhase asleep(SleepUntilResetPlan plan) { return {Case::asleep, std::move(plan), {}, std::nullopt}; }
    static SleepUntilResetPhase awake(SleepUntilResetPlan plan, SleepUntilResetHold hold) {
        return {Case::awake, std::move(plan), {}, std::move(hold)};
    }
    static SleepUntilResetPhase idle() { return {}; }

    bool holdsMacAwake() const { return kind == Case::awake || (kind == Case::planned && hold.has_value()); }
    // "planned", "asleep", "awake", "idle".
    const char* name() const;

    bool operator==(const SleepUntilResetPhase& other) const;
};
