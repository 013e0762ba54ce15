/*
 * Defines the value types that carry a hold policy into `evaluate` and a decision back out. The
 * caller passes a cohort, a HoldPolicy and the time, and gets one overall flag, a list of verdicts
 * by thread and an optional deadline. Every type here compares by value, so a changed decision
 * shows up with a plain ==. Static factories build the reasons and verdicts, which keeps each kind
 * together with the detail that belongs to it.
 */
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Summary/AgentCohort.h"

// What a feature counts as a reason to keep the Mac awake for a cohort.
struct HoldPolicy {
    double maxHoldPerThread = 0;
    // Unset by default, which stays distinct from a timeout of 0.
    std::optional<double> staleSignalTimeout;
    bool countsBackgroundOnly = false;
    std::set<WaitReason> countedWaits;
    bool holdsUncertain = false;

    bool operator==(const HoldPolicy&) const = default;
};

struct HoldDecision {
    // Why a member holds.
    struct Holding {
        enum class Case { waiting, running, backgroundWork };
        Case kind = Case::running;
        std::optional<WaitReason> reason;  // for waiting

        static Holding waiting(WaitReason r) { return {Case::waiting, r}; }
        static Holding running() { return {Case::running, std::nullopt}; }
        static Holding backgroundWork() { return {Case::backgroundWork, std::nullopt}; }
        bool operator==(const Holding&) const = default;
    };

    // Why a member no longer holds.
    struct Release {
        // Tells which of the four optionals below carries the detail; maxHoldReached and
        // backgroundNotCounted carry none.
        enum class Case { settled, staleSignal, waitNotCounted, uncertainNotCounted, maxHoldReached, backgroundNotCounted };
        Case kind = Case::settled;
        std::optional<StopReason> stopReason;          // settled
        std::optional<double> lastEvidence;            // staleSignal
        std::optional<WaitReason> waitReason;          // waitNotCounted
        std::optional<AgentUncertainty> uncertainty;   // uncertainNotCounted

        // The initialisers are positional and follow the order of the fields above, so moving a
        // field means changing the factories too.
        static Release settled(StopReason s) { return {Case::settled, s, {}, {}, {}}; }
        static Release staleSignal(double evidence) { return {Case::staleSignal, {}, evidence, {}, {}}; }
        static Release waitNotCounted(WaitReason r) { return {Case::waitNotCounted, {}, {}, r, {}}; }
        static Release uncertainNotCounted(AgentUncertainty u) { return {Case::uncertainNotCounted, {}, {}, {}, u}; }
        static Release maxHoldReached() { return {Case::maxHoldReached, {}, {}, {}, {}}; }
        static Release backgroundNotCounted() { return {Case::backgroundNotCounted, {}, {}, {}, {}}; }
        bool operator==(const Release&) const = default;
    };

    // Holding with a reason, or released with one.
    struct Verdict {
        // The factories fill exactly one of these two. A default-built Verdict has neither, and
        // `holds` then answers false.
        std::optional<Holding> holding;
        std::optional<Release> released;

        static Verdict hold(Holding h) { return {h, std::nullopt}; }
        static Verdict release(Release r) { return {std::nullopt, r}; }
        bool holds() const { return holding.has_value(); }
        bool operator==(const Verdict&) const = default;
    };

    struct ThreadVerdict {
        std::string threadId;
        AgentProvider provider = AgentProvider::claude;
        Verdict verdict;
        bool operator==(const ThreadVerdict&) const = default;
    };

    bool holds = false;
    std::vector<ThreadVerdict> threads;
    std::optional<double> nextDeadline;

    // "holds: 1 running, 2 waiting (input)", "released: no threads", …
    std::string summary() const;

    // Threads compare in order and the deadline counts too, so equal verdicts in another order
    // make unequal decisions.
    bool operator==(const HoldDecision&) const = default;
};

namespace HoldPolicyEvaluator {

// Judges every member of the cohort at `now`.
HoldDecision evaluate(const AgentCohort& cohort, const HoldPolicy& policy, double now);

}  // namespace HoldPolicyEvaluator
