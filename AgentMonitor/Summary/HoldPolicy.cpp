/*
 * Judges whether each cohort member still holds, and from that whether the cohort holds and when
 * the passing of time alone could next change a verdict. evaluate() works only from its arguments,
 * with the time passed in as now, and one holding member is enough for the whole decision to hold.
 * summary() turns the verdicts into one line of counted labels.
 */
#include "AgentMonitor/Summary/HoldPolicy.h"

#include <algorithm>
#include <map>

namespace {
// Expects released to be set whenever holding is not, and each kind to carry the value its label
// prints.
std::string label(const HoldDecision::Verdict& v) {
    using H = HoldDecision::Holding::Case;
    using R = HoldDecision::Release::Case;
    if (v.holding) {
        switch (v.holding->kind) {
        case H::waiting: return "waiting (" + std::string(rawValue(*v.holding->reason)) + ")";
        case H::running: return "running";
        case H::backgroundWork: return "background";
        }
    }
    const auto& r = *v.released;
    switch (r.kind) {
    case R::settled: return "settled (" + std::string(rawValue(*r.stopReason)) + ")";
    case R::staleSignal: return "stale signal";
    case R::waitNotCounted: return "wait not counted (" + std::string(rawValue(*r.waitReason)) + ")";
    case R::uncertainNotCounted: return "uncertain not counted (" + std::string(rawValue(*r.uncertainty)) + ")";
    case R::maxHoldReached: return "max hold reached";
    case R::backgroundNotCounted: return "background not counted";
    }
    return "";
}
}  // namespace

std::string HoldDecision::summary() const {
    std::string body;
    if (threads.empty()) {
        body = "no threads";
    } else {
        std::map<std::string, int> counts;  // byte order of the ASCII labels
        // Verdicts with the same label are merged: two running and one stale give "holds: 2
        // running, 1 stale signal".
        for (const auto& t : threads) ++counts[label(t.verdict)];
        for (const auto& [text, count] : counts) {
            if (!body.empty()) body += ", ";
            body += std::to_string(count) + " " + text;
        }
    }
    return (holds ? "holds: " : "released: ") + body;
}

namespace HoldPolicyEvaluator {

HoldDecision evaluate(const AgentCohort& cohort, const HoldPolicy& policy, double now) {
    using Holding = HoldDecision::Holding;
    using Release = HoldDecision::Release;
    using Verdict = HoldDecision::Verdict;
    // One deadline for all members, counted from the hand-off and not from each thread's since: a
    // hand-off at 100 with a maximum of 60 ends at 160.
    const double deadline = cohort.handoffAt + policy.maxHoldPerThread;
    HoldDecision decision;
    std::vector<double> deadlines;
    for (const auto& m : cohort.members) {
        auto judge = [&]() -> Verdict {
            // The order of the checks decides which reason is reported: stopped, then not counted
            // by the policy, then maximum hold, then stale signal. An uncounted wait past the
            // deadline is thus reported as not counted.
            if (auto s = m.activity.stopReason()) return Verdict::release(Release::settled(*s));
            Holding candidate;
            if (m.activity.isRunning()) {
                candidate = m.isBackgroundOnly ? Holding::backgroundWork() : Holding::running();
                if (m.isBackgroundOnly && !policy.countsBackgroundOnly)
                    return Verdict::release(Release::backgroundNotCounted());
            } else {
                const WaitReason r = *m.activity.waitReason();
                candidate = Holding::waiting(r);
                if (!policy.countedWaits.contains(r)) return Verdict::release(Release::waitNotCounted(r));
            }
            if (m.uncertainty && !policy.holdsUncertain)
                return Verdict::release(Release::uncertainNotCounted(*m.uncertainty));
            if (now >= deadline) return Verdict::release(Release::maxHoldReached());
            const bool runs = candidate.kind != Holding::Case::waiting;
            // Taking the later of the two keeps evidence older than the current activity from
            // making it look stale. Since 100, evidence at 130 and a timeout of 20 release at 150.
            // Waiting members are exempt, as silence is normal while they wait.
            const double evidence = std::max(m.since, m.lastEvidenceAt.value_or(m.since));
            if (runs && policy.staleSignalTimeout && now - evidence >= *policy.staleSignalTimeout)
                return Verdict::release(Release::staleSignal(evidence));
            // Only members that hold get this far, so released ones never affect nextDeadline.
            deadlines.push_back(deadline);
            if (runs && policy.staleSignalTimeout) deadlines.push_back(evidence + *policy.staleSignalTimeout);
            return Verdict::hold(candidate);
        };
        decision.threads.push_back({m.threadId, m.provider, judge()});
    }
    // False for an empty cohort, which summary() shows as "released: no threads".
    decision.holds = std::any_of(decision.threads.begin(), decision.threads.end(),
                                 [](const auto& t) { return t.verdict.holds(); });
    // The earliest time wins: a maximum hold ending at 160 and a signal going stale at 150 give
    // 150. Nothing is set once no member holds.
    if (decision.holds && !deadlines.empty())
        decision.nextDeadline = *std::min_element(deadlines.begin(), deadlines.end());
    return decision;
}

}  // namespace HoldPolicyEvaluator
