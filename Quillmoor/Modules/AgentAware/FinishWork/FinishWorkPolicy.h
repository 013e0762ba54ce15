#pragma once

// The decision core of Finish Work: plain values and pure functions that
// take the time as an argument. The controller owns one policy, feeds it
// observations and acts on its decisions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "AgentMonitor/Summary/AgentCohort.h"
#include "AgentMonitor/Summary/HoldPolicy.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkHeadline.h"

namespace FinishWorkKeys {
inline const Preferences::Key<bool> enabled{"finishWorkEnabled", false};
inline const Preferences::Key<std::int64_t> waitMinutes{"finishWorkWaitMinutes", 15};
inline const Preferences::Key<std::int64_t> maxHoldMinutes{"finishWorkMaxHoldMinutes", 240};
}  // namespace FinishWorkKeys

// The two user limits, in seconds.
struct FinishWorkLimits {
    double waitLimit = 900;   // every remaining agent only waits on the user
    double maxHold = 14400;   // per agent thread, from the hand-off

    // Read at the moment of use, never cached: the wait (5...120 min) and
    // the longest hold (30...720 min); a stored 0 or negative number reads
    // as the minimum, not as the default.
    static FinishWorkLimits fromDefaults(const Preferences::Defaults& defaults);
    // Store a minute value, rounded to the nearest whole number, as an integer.
    static void storeWaitMinutes(double minutes, Preferences::Defaults& defaults);
    static void storeMaxHoldMinutes(double minutes, Preferences::Defaults& defaults);
    bool operator==(const FinishWorkLimits&) const = default;
};

struct FinishWorkOutcome {
    std::int64_t finished = 0;
    std::int64_t interrupted = 0;
    std::int64_t failed = 0;
    std::int64_t exited = 0;
    std::int64_t waitingOnYou = 0;
    std::int64_t maxHoldReached = 0;
    std::int64_t staleSignal = 0;
    std::int64_t background = 0;
    std::int64_t appsFinished = 0;
    std::int64_t appsHoldLimitReached = 0;

    FinishWorkHeadline headline() const;
    // The counters in words ("1 finished, 1 waiting on you"), localized;
    // none for a clean finish.
    std::optional<std::string> detail() const;
    // Not localized: "finished 2 interrupted 0 ... background 0".
    std::string logDescription() const;
    bool operator==(const FinishWorkOutcome&) const = default;
};

struct FinishWorkEnding {
    FinishWorkOutcome outcome;
    double handoffAt = 0;
    double endedAt = 0;
    std::optional<double> lidClosedAt;

    // Title and body of the summary notification; none when the lid never
    // closed during the hand-off.
    std::optional<std::pair<std::string, std::string>> summary() const;
    bool operator==(const FinishWorkEnding&) const = default;
};

struct FinishWorkPolicy {
    struct Verdict {
        bool holds = false;
        std::optional<double> nextCheck;
        FinishWorkOutcome outcome;
        std::string reason;
        bool operator==(const Verdict&) const = default;
    };

    struct Decision {
        enum class Case { hold, end, idle };
        Case kind = Case::idle;
        std::optional<double> nextCheck;     // hold
        std::optional<FinishWorkEnding> ending;  // end

        static Decision hold(std::optional<double> at) { return {Case::hold, at, std::nullopt}; }
        static Decision end(FinishWorkEnding e) { return {Case::end, std::nullopt, std::move(e)}; }
        static Decision idle() { return {}; }
        bool operator==(const Decision&) const = default;
    };

    std::optional<AgentCohort> cohort;
    std::optional<FinishJobsCohort> jobs;
    std::optional<double> lidClosedAt;
    FinishWorkLimits limits;

    bool isHandedOff() const { return cohort.has_value() || jobs.has_value(); }

    // Installs a hand-off; false, leaving the policy as it was, when there
    // is nothing worth holding the Mac for.
    bool start(std::optional<AgentCohort> cohort, std::optional<FinishJobsCohort> jobs,
               std::optional<double> lidClosedAt, const FinishWorkLimits& limits);
    // The first close of the current hand-off; later ones do not move it.
    void noteLidClosed(double at);
    // On `end` the policy is already idle again.
    Decision decide(double now);
    // Drops the hand-off without an ending; the limits stay.
    void clear();

    static HoldPolicy agentHoldPolicy(double maxHold);
    static Verdict agentVerdict(const AgentCohort& cohort, double now, double waitLimit, double maxHold);

    static constexpr double staleSignalTimeout = 1800;
    static constexpr double followUpGrace = 120;
};
