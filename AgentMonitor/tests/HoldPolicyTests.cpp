/*
 * Checks the policy that decides, thread by thread, whether a cohort of agents still holds or is
 * released, and why. Each test builds members by hand, wraps them in a cohort with a handoff time
 * and passes both policy and current time to the evaluator, so no clock is involved. The decision
 * is then read in three ways: the verdict per thread, the next time at which it could change, and
 * a one-line summary. The tables put times right at or next to a limit, so a changed comparison
 * shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "AgentMonitor/Summary/HoldPolicy.h"

namespace {

using A = AgentActivity;
using V = HoldDecision::Verdict;
using H = HoldDecision::Holding;
using R = HoldDecision::Release;

// The defaults describe a foreground thread without evidence time or uncertainty, so a row names
// only what it is about. The initial activity is set equal to the current one, which means no row
// here covers a thread that changed since the handoff.
AgentCohort::Member member(std::string id, A activity, double since, std::optional<double> evidence = std::nullopt,
                           bool background = false, std::optional<AgentUncertainty> u = std::nullopt) {
    AgentCohort::Member m;
    m.threadId = std::move(id);
    m.activity = activity;
    m.initialActivity = activity;
    m.since = since;
    m.lastEvidenceAt = evidence;
    m.isBackgroundOnly = background;
    m.uncertainty = u;
    return m;
}

AgentCohort cohortOf(std::vector<AgentCohort::Member> members, double handoff = 0) {
    // Constructed without threads and filled afterwards, so the evaluator sees the since and
    // evidence times just as a row states them.
    AgentCohort c({}, handoff, false);
    c.members = std::move(members);
    return c;
}

// handoffAt 0, maxHold 3600, stale 1800, background counted only where said.
TEST(HoldPolicy, VerdictPerMember) {
    // The base policy has both flags off and counts only approval and input waits; the copies
    // below change one setting each, so a different verdict can be traced to it.
    HoldPolicy base{3600, 1800.0, false, {WaitReason::approval, WaitReason::input}, false};
    HoldPolicy countsBackground = base;
    countsBackground.countsBackgroundOnly = true;
    HoldPolicy noStale = base;
    noStale.staleSignalTimeout.reset();
    HoldPolicy holdsUncertain = base;
    holdsUncertain.holdsUncertain = true;
    const auto u = AgentUncertainty::staleEvidence;
    // The rows also pin which reason wins when several apply. A stopped thread is settled even
    // when uncertain and past the deadline. Uncounted background work comes before uncertainty,
    // and uncertainty before the maximum hold. At 3600 a runner silent since 0 is both stale and
    // at the deadline, and the deadline is reported.
    struct Case {
        const char* what;
        AgentCohort::Member m;
        HoldPolicy policy;
        double now;
        V verdict;
    } cases[] = {
        {"running holds", member("a", A::running(), 100), base, 200, V::hold(H::running())},
        {"one instant before the deadline", member("a", A::running(), 3000), base, 3599.999, V::hold(H::running())},
        {"at the deadline", member("a", A::running(), 3000), base, 3600, V::release(R::maxHoldReached())},
        {"stopped is settled", member("a", A::stopped(StopReason::failed), 1, {}, false, u), base, 9999, V::release(R::settled(StopReason::failed))},
        {"stale exactly at the timeout", member("a", A::running(), 0, 200.0), base, 2000, V::release(R::staleSignal(200))},
        {"evidence before since uses since", member("a", A::running(), 300, 100.0), base, 2000, V::hold(H::running())},
        {"no evidence uses since", member("a", A::running(), 100), base, 1900, V::release(R::staleSignal(100))},
        {"waiting never goes stale", member("a", A::waiting(WaitReason::input), 0, 200.0), base, 2000, V::hold(H::waiting(WaitReason::input))},
        {"no stale timeout", member("a", A::running(), 0), noStale, 3599, V::hold(H::running())},
        {"wait not counted", member("a", A::waiting(WaitReason::dialog), 0), base, 10, V::release(R::waitNotCounted(WaitReason::dialog))},
        {"wait not counted past deadline", member("a", A::waiting(WaitReason::other), 0), base, 9999, V::release(R::waitNotCounted(WaitReason::other))},
        {"background not counted", member("a", A::running(), 0, {}, true, u), base, 9999, V::release(R::backgroundNotCounted())},
        {"background counted", member("a", A::running(), 0, 100.0, true), countsBackground, 200, V::hold(H::backgroundWork())},
        {"background goes stale", member("a", A::running(), 0, 100.0, true), countsBackground, 1900, V::release(R::staleSignal(100))},
        {"uncertain before deadline check", member("a", A::running(), 0, {}, false, u), base, 9999, V::release(R::uncertainNotCounted(u))},
        {"uncertain held when allowed", member("a", A::running(), 0, {}, false, u), holdsUncertain, 10, V::hold(H::running())},
        {"max hold wins over stale", member("a", A::running(), 0), base, 3600, V::release(R::maxHoldReached())},
    };
    // Staleness runs from the later of since and evidence: since 300 with evidence 100 turns stale
    // at 300 + 1800 = 2100, so it still holds at 2000. Evidence at 200 gives exactly 2000, and the
    // timeout is inclusive.
    for (const auto& c : cases) {
        auto d = HoldPolicyEvaluator::evaluate(cohortOf({c.m}), c.policy, c.now);
        ASSERT_EQ(d.threads.size(), 1u) << c.what;
        EXPECT_EQ(d.threads[0].verdict, c.verdict) << c.what;
        // With a single member, the cohort holds exactly when that member does.
        EXPECT_EQ(d.holds, c.verdict.holds()) << c.what;
        // A deadline is present only while something holds; after a release there is nothing left
        // to wait for.
        EXPECT_EQ(d.nextDeadline.has_value(), c.verdict.holds()) << c.what;
    }
}

TEST(HoldPolicy, NextDeadline) {
    HoldPolicy stale{3600, 1800.0, true, {WaitReason::input}, true};
    HoldPolicy noStale = stale;
    noStale.staleSignalTimeout.reset();
    // The result is the earliest of the hold deadline, handoff + 3600, and each runner's stale
    // time. Evidence at 500 and 900 gives 2300 and 2700, both before 3600, so 2300 is next. With
    // handoff 100 and evidence at 3000, 3700 comes before 4800. The background runner has no
    // evidence, so its since counts: 50 + 1800 = 1850.
    struct Case {
        const char* what;
        std::vector<AgentCohort::Member> members;
        HoldPolicy policy;
        double handoff, now;
        std::optional<double> deadline;
    } cases[] = {
        {"empty cohort", {}, stale, 0, 10, std::nullopt},
        {"earliest stale among runners", {member("a", A::running(), 0, 500.0), member("b", A::running(), 0, 900.0)}, stale, 0, 1000, 2300},
        {"deadline before stale", {member("a", A::running(), 0, 3000.0)}, stale, 100, 3100, 3700},
        {"no stale: the deadline itself", {member("a", A::running(), 0, 10.0)}, noStale, 100, 200, 3700},
        {"waiting adds only the deadline", {member("a", A::waiting(WaitReason::input), 0, 10.0)}, stale, 0, 3000, 3600},
        {"nothing holds", {member("a", A::stopped(StopReason::finished), 0)}, stale, 0, 10, std::nullopt},
        {"background runner counts its evidence", {member("a", A::running(), 50, std::nullopt, true)}, stale, 0, 100, 1850},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoldPolicyEvaluator::evaluate(cohortOf(c.members, c.handoff), c.policy, c.now).nextDeadline, c.deadline)
            << c.what;
}

TEST(HoldPolicy, MaxHoldOfZeroReleasesAtTheHandoff) {
    // With no stale timeout and both flags on, only the maximum hold can release this runner. The
    // deadline is 10 + 0 = 10, which is now, and reaching it is enough.
    HoldPolicy zero{0, std::nullopt, true, {WaitReason::input}, true};
    auto d = HoldPolicyEvaluator::evaluate(cohortOf({member("a", A::running(), 0)}, 10), zero, 10);
    EXPECT_EQ(d.threads[0].verdict, V::release(R::maxHoldReached()));
    EXPECT_FALSE(d.holds);
}

// Threads with the same verdict are counted together, and the groups follow their text, not the
// member order: exited is listed before finished although a finished thread comes first. Once any
// thread holds, the line starts with "holds".
TEST(HoldPolicy, Summary) {
    HoldPolicy p{3600, std::nullopt, false, {WaitReason::input}, false};
    struct Case {
        std::vector<AgentCohort::Member> members;
        const char* text;
    } cases[] = {
        {{}, "released: no threads"},
        {{member("a", A::running(), 0), member("b", A::waiting(WaitReason::input), 0),
          member("c", A::waiting(WaitReason::input), 0)},
         "holds: 1 running, 2 waiting (input)"},
        {{member("a", A::stopped(StopReason::finished), 0), member("b", A::stopped(StopReason::exited), 0),
          member("c", A::stopped(StopReason::finished), 0)},
         "released: 1 settled (exited), 2 settled (finished)"},
        {{member("a", A::running(), 0, {}, true), member("b", A::waiting(WaitReason::dialog), 0),
          member("c", A::running(), 0, {}, false, AgentUncertainty::missingTurnBoundaries)},
         "released: 1 background not counted, 1 uncertain not counted (missingTurnBoundaries), 1 wait not counted (dialog)"},
    };
    for (const auto& c : cases) EXPECT_EQ(HoldPolicyEvaluator::evaluate(cohortOf(c.members), p, 1).summary(), c.text);
    // Stale from 1 and at the deadline from 10: at 5 only the first has passed, at 50 both have,
    // and the maximum hold is named.
    HoldPolicy stale{10, 1.0, false, {}, false};
    EXPECT_EQ(HoldPolicyEvaluator::evaluate(cohortOf({member("a", A::running(), 0)}), stale, 5).summary(),
              "released: 1 stale signal");
    EXPECT_EQ(HoldPolicyEvaluator::evaluate(cohortOf({member("a", A::running(), 0)}), stale, 50).summary(),
              "released: 1 max hold reached");
}

}  // namespace
