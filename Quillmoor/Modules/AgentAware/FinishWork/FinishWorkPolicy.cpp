/*
 * Decides whether a hand-off of agent threads and app jobs still holds the Mac, and puts the
 * result into words once it does not. start installs the work and its limits; decide is then
 * called with the current time and answers with a hold, which may carry the time of the next
 * check, or with an ending. Agents and app jobs are judged apart, and either is enough to hold.
 * The ending's counters feed the headline, the detail text and the summary. Times are in seconds,
 * and the call that ends a hand-off also empties the policy, so an ending is returned once.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Quillmoor/Arming/DurationText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// Turns a stored minute count into seconds within bounds. A number below floorBelow gives
// floorSeconds outright: with 6 and 300, a stored 5, 0 or -3 reads as 300 s, while 6 gives 360.
// The upper bound is applied before the multiplication, so 200 with a high of 120 gives 7200 s.
double storedMinutes(const Preferences::Defaults& defaults, const Preferences::Key<std::int64_t>& key,
                     std::int64_t floorBelow, double floorSeconds, std::int64_t high) {
    const std::int64_t n = defaults.value(key);
    if (n < floorBelow) return floorSeconds;
    return static_cast<double>(std::min(n, high)) * 60;
}

std::string counted(const char* format, std::int64_t n) {
    return localizedFormat(format, {static_cast<long>(n)});
}

}  // namespace

// ---- limits

FinishWorkLimits FinishWorkLimits::fromDefaults(const Preferences::Defaults& defaults) {
    FinishWorkLimits limits;
    limits.waitLimit = storedMinutes(defaults, FinishWorkKeys::waitMinutes, 6, 300, 120);
    limits.maxHold = storedMinutes(defaults, FinishWorkKeys::maxHoldMinutes, 31, 1800, 720);
    return limits;
}

// There is no range check on the way in: 200 is stored as 200 and capped to 120 when fromDefaults
// reads it. Halves round away from zero, so 7.5 is stored as 8.
void FinishWorkLimits::storeWaitMinutes(double minutes, Preferences::Defaults& defaults) {
    defaults.set(FinishWorkKeys::waitMinutes, static_cast<std::int64_t>(std::llround(minutes)));
}

void FinishWorkLimits::storeMaxHoldMinutes(double minutes, Preferences::Defaults& defaults) {
    defaults.set(FinishWorkKeys::maxHoldMinutes, static_cast<std::int64_t>(std::llround(minutes)));
}

// ---- outcome texts

FinishWorkHeadline FinishWorkOutcome::headline() const {
    using C = FinishWorkHeadline::Case;
    const std::int64_t agents =
        finished + interrupted + failed + exited + waitingOnYou + maxHoldReached + staleSignal + background;
    // Background threads show that agents took part but do not spoil a clean finish: 2 finished
    // and 1 in the background make agents 3 and countedAgents 2, which still reads as finished.
    const std::int64_t countedAgents = agents - background;
    const std::int64_t stuck = waitingOnYou + maxHoldReached + staleSignal;
    const std::int64_t apps = appsFinished + appsHoldLimitReached;
    // The order decides: endings with apps alone come first, then mixed ones, then agents alone,
    // and within each group giving up on something wins over a finish. One app finished and one at
    // its hold limit therefore give appsStoppedWaiting.
    if (apps >= 1 && agents == 0 && appsHoldLimitReached > 0) return FinishWorkHeadline::of(C::appsStoppedWaiting);
    if (apps >= 1 && agents == 0) return FinishWorkHeadline::of(C::appsFinished, appsFinished > 1);
    if (apps >= 1 && stuck + appsHoldLimitReached > 0) return FinishWorkHeadline::of(C::bothStoppedWaiting);
    if (apps >= 1 && countedAgents > 0 && finished == countedAgents) return FinishWorkHeadline::of(C::bothFinished);
    // Apps that finished beside agents that only ran in the background also end up here, since
    // countedAgents is then 0.
    if (apps >= 1) return FinishWorkHeadline::of(C::bothEnded);
    if (stuck > 0) return FinishWorkHeadline::of(C::stoppedWaiting);
    if (countedAgents >= 1 && finished == countedAgents) return FinishWorkHeadline::of(C::finished, finished > 1);
    return FinishWorkHeadline::of(C::ended, countedAgents != 1);
}

std::optional<std::string> FinishWorkOutcome::detail() const {
    using C = FinishWorkHeadline::Case;
    const auto kind = headline().kind;
    // A finished headline does not mention background threads, so with any of them the list is
    // still built, as in "2 finished, 1 working in the background".
    if ((kind == C::finished || kind == C::appsFinished || kind == C::bothFinished) && background == 0) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    const auto add = [&](std::int64_t n, const char* format) {
        if (n >= 1) parts.push_back(counted(format, n));
    };
    add(finished, "%d finished");
    add(interrupted, "%d interrupted");
    add(failed, "%d ended with an error");
    add(exited, "%d closed");
    add(waitingOnYou, "%d waiting on you");
    add(maxHoldReached, "%d reached the hold limit");
    add(staleSignal, "%d stopped reporting");
    add(background, "%d working in the background");
    if (appsFinished == 1) parts.push_back(localized("1 app finished"));
    if (appsFinished > 1) parts.push_back(counted("%d apps finished", appsFinished));
    if (appsHoldLimitReached == 1) parts.push_back(localized("1 app reached the hold limit"));
    if (appsHoldLimitReached > 1) parts.push_back(counted("%d apps reached the hold limit", appsHoldLimitReached));
    if (parts.empty()) return std::nullopt;
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string FinishWorkOutcome::logDescription() const {
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    std::string text = "finished " + n(finished) + " interrupted " + n(interrupted) + " failed " + n(failed) +
                       " exited " + n(exited) + " waiting " + n(waitingOnYou) + " maxHold " + n(maxHoldReached) +
                       " stale " + n(staleSignal) + " background " + n(background);
    if (appsFinished + appsHoldLimitReached >= 1)
        text += " appsFinished " + n(appsFinished) + " appsHoldLimit " + n(appsHoldLimitReached);
    return text;
}

std::optional<std::pair<std::string, std::string>> FinishWorkEnding::summary() const {
    if (!lidClosedAt) return std::nullopt;
    // The clamp keeps the duration from going negative if the end time lies before the noted
    // close.
    std::string body =
        localizedFormat("Quillmoor let your Mac sleep after %@.", {durationText(std::max(endedAt - *lidClosedAt, 0.0))});
    if (const auto detail = outcome.detail()) body += " " + *detail + ".";
    return std::make_pair(outcome.headline().title(), body);
}

// ---- the policy

bool FinishWorkPolicy::start(std::optional<AgentCohort> agentCohort, std::optional<FinishJobsCohort> appJobs,
                             std::optional<double> lidClosed, const FinishWorkLimits& newLimits) {
    // Finished threads, or threads that only run in the background, are not
    // worth holding the Mac for.
    if (agentCohort) {
        // A cohort needs one member that is both running and not background only; otherwise it is
        // dropped, an empty one included. The app jobs can still carry the hand-off alone.
        const bool worth = std::any_of(agentCohort->members.begin(), agentCohort->members.end(),
                                       [](const AgentCohort::Member& m) {
                                           return !m.activity.isStopped() && !m.isBackgroundOnly;
                                       });
        if (!worth) agentCohort.reset();
    }
    if (!agentCohort && !appJobs) return false;
    // Nothing is written before this point, which keeps a running hand-off intact when the answer
    // is false. From here the new one replaces it whole, the lid time included.
    cohort = std::move(agentCohort);
    jobs = std::move(appJobs);
    lidClosedAt = lidClosed;
    limits = newLimits;
    return true;
}

void FinishWorkPolicy::noteLidClosed(double at) {
    if (isHandedOff() && !lidClosedAt) lidClosedAt = at;
}

void FinishWorkPolicy::clear() {
    cohort.reset();
    jobs.reset();
    lidClosedAt.reset();
}

FinishWorkPolicy::Decision FinishWorkPolicy::decide(double now) {
    if (!isHandedOff()) return Decision::idle();
    std::optional<Verdict> agents;
    if (cohort) agents = agentVerdict(*cohort, now, limits.waitLimit, limits.maxHold);
    std::optional<FinishJobsCohort::Verdict> apps;
    if (jobs) apps = jobs->verdict(now);

    // While one side holds, the counters of a side that is already done are not kept; the next
    // call counts them afresh.
    if ((agents && agents->holds) || (apps && apps->holds)) {
        std::optional<double> next;
        // Keeps the earliest time: 500 from the agents and 420 from the apps give 420. A side that
        // no longer holds has no say, and the hold carries no time when neither offers one.
        const auto consider = [&](std::optional<double> at) {
            if (at) next = std::min(next.value_or(*at), *at);
        };
        if (agents && agents->holds) consider(agents->nextCheck);
        if (apps && apps->holds) consider(apps->nextCheck);
        return Decision::hold(next);
    }

    FinishWorkEnding ending;
    if (agents) {
        // The agent outcome is copied whole, then its app counters are zeroed so that they come
        // from the jobs' verdict alone.
        ending.outcome = agents->outcome;
        ending.outcome.appsFinished = 0;
        ending.outcome.appsHoldLimitReached = 0;
    }
    if (apps) {
        ending.outcome.appsFinished = apps->finished;
        ending.outcome.appsHoldLimitReached = apps->holdLimitReached;
    }
    // The agents' hand-off time wins when both sides exist. This and the lid time must be read
    // before clear() empties them.
    ending.handoffAt = cohort ? cohort->handoffAt : jobs ? jobs->handoffAt : now;
    ending.endedAt = now;
    ending.lidClosedAt = lidClosedAt;
    clear();
    return Decision::end(ending);
}

// Sets the evaluator's rules for agentVerdict. The wait limit is not among them: the four wait
// reasons are counted here, and agentVerdict itself limits how long threads held as waiting may
// hold.
HoldPolicy FinishWorkPolicy::agentHoldPolicy(double maxHold) {
    HoldPolicy policy;
    policy.maxHoldPerThread = maxHold;
    policy.staleSignalTimeout = staleSignalTimeout;
    policy.countsBackgroundOnly = false;
    policy.countedWaits = {WaitReason::approval, WaitReason::input, WaitReason::dialog, WaitReason::other};
    policy.holdsUncertain = true;
    return policy;
}

// Fills the counters first, from the receipt's stop reasons and then from the evaluator's verdict
// on each thread. After that it tries three grounds for holding, in order: a thread at work, waits
// still within the limit, and a recent stop. The counters are filled in either way, but decide
// uses them only once neither side holds.
FinishWorkPolicy::Verdict FinishWorkPolicy::agentVerdict(const AgentCohort& cohort, double now, double waitLimit,
                                                         double maxHold) {
    using H = HoldDecision::Holding::Case;
    using R = HoldDecision::Release::Case;
    const HoldDecision decision = HoldPolicyEvaluator::evaluate(cohort, agentHoldPolicy(maxHold), now);

    std::map<std::string, const AgentCohort::Member*> byThread;
    // If a thread id occurs twice, emplace keeps the first member. The pointers lead into
    // cohort.members, which this function does not change.
    for (const auto& member : cohort.members) byThread.emplace(member.threadId, &member);

    Verdict v;
    FinishWorkOutcome& o = v.outcome;
    for (const auto& entry : cohort.receipt(now).entries) {
        if (!entry.stopReason) continue;
        switch (*entry.stopReason) {
            case StopReason::finished: ++o.finished; break;
            case StopReason::interrupted: ++o.interrupted; break;
            case StopReason::failed: ++o.failed; break;
            case StopReason::exited: ++o.exited; break;
        }
    }

    bool working = false;
    std::vector<double> waitStarts;
    for (const auto& thread : decision.threads) {
        if (const auto& released = thread.verdict.released) {
            switch (released->kind) {
                // Adds nothing here, because stop reasons are counted from the receipt above;
                // counting again would double them.
                case R::settled: break;
                case R::staleSignal:
                case R::uncertainNotCounted: ++o.staleSignal; break;
                case R::waitNotCounted: ++o.waitingOnYou; break;
                case R::maxHoldReached: ++o.maxHoldReached; break;
                case R::backgroundNotCounted: ++o.background; break;
            }
        } else if (const auto& holding = thread.verdict.holding) {
            if (holding->kind == H::waiting) {
                // Counted even while the wait still holds, so the number is in place when the
                // limit has passed and the verdict becomes an ending.
                ++o.waitingOnYou;
                // A wait that began before the hand-off counts from the hand-off; otherwise an old
                // one could use up the whole limit at once.
                if (auto it = byThread.find(thread.threadId); it != byThread.end())
                    waitStarts.push_back(std::max(it->second->since, cohort.handoffAt));
            } else {
                working = true;
            }
        }
    }

    const std::string summary = decision.summary();
    // One thread at work is enough to hold, however long the others have waited.
    if (working) {
        v.holds = true;
        v.nextCheck = decision.nextDeadline;
        v.reason = summary;
        return v;
    }
    if (!waitStarts.empty()) {
        // The limit runs from the latest wait, so each thread gets at least its full time: waits
        // from 1000 and 1600 with a limit of 900 hold until 2500.
        const double waitDeadline = *std::max_element(waitStarts.begin(), waitStarts.end()) + waitLimit;
        if (now < waitDeadline) {
            v.holds = true;
            v.nextCheck = decision.nextDeadline ? std::min(*decision.nextDeadline, waitDeadline) : waitDeadline;
            v.reason = summary + "; all waiting";
            return v;
        }
    }
    std::optional<double> lastStop;
    for (const auto& member : cohort.members) {
        if (member.activity.isStopped() && member.endedAt)
            lastStop = std::max(lastStop.value_or(*member.endedAt), *member.endedAt);
    }
    // Gives a follow-up time to start after the last stop: one at 5000 holds until 5120, and at
    // exactly 5120 the hold is over. This also applies when the wait limit has just run out.
    if (lastStop && now < *lastStop + followUpGrace) {
        v.holds = true;
        v.nextCheck = *lastStop + followUpGrace;
        v.reason = summary + "; follow-up grace";
        return v;
    }
    v.reason = summary;
    return v;
}
