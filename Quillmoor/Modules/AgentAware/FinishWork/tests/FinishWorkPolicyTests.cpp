// The Finish Work decision core: limits, starting a hand-off, the agent
// verdict's wait limit and follow-up grace, app jobs, the ending's
// headline and its texts.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

// Checks the decisions without a controller, a timer or a clock: each test passes its own times in
// seconds, so deadlines can be tested to the second. A policy is started with a cohort of threads,
// of app jobs or of both; a test then lets the cohorts observe later states and asks decide() for
// idle, hold with the next check, or end. Ending returns the outcome and clears the policy, so a
// test can take it once per hand-off. The last tests turn outcomes into headlines, log text and
// the summary. Times are written as offsets from this constant.
constexpr double T0 = 700'000'000;  // the hand-off

// Sets the start of the activity and the last evidence separately, so a thread can have been in
// its state since before the hand-off and still count as freshly heard from.
AgentThread live(const std::string& id, AgentActivity activity, double since, double evidence) {
    AgentThread t = thread(id, activity, since);
    t.lastEvidenceAt = evidence;
    return t;
}

// Starts with the default limits and no lid close. The expectation is inside, so a refused start
// is reported here and not as a puzzling result later in the test.
FinishWorkPolicy handedOff(const std::vector<AgentThread>& threads, std::optional<FinishJobsCohort> jobs = std::nullopt) {
    FinishWorkPolicy policy;
    EXPECT_TRUE(policy.start(AgentCohort(threads, T0, false), std::move(jobs), std::nullopt, FinishWorkLimits{}));
    return policy;
}

// The stored minutes become seconds, held within 5 to 120 minutes for the wait and 30 to 720 for
// the longest hold. A missing value gives 15 and 240 minutes.
TEST(FinishWorkLimits, ReadTheStoredMinutesWithinTheirRanges) {
    TempHome home;
    auto defaults = Preferences::Defaults::forDomain("test.finishWorkLimits");
    struct Row {
        std::optional<long long> wait, hold;
        double waitLimit, maxHold;
    };
    // The values 6 and 31 lie just above the two minimums and pass unchanged, as 360 s and 1860 s;
    // 200 and 1000 are cut to 120 and 720 minutes.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, 900, 14400},
        {3, 10, 300, 1800},
        {0, -4, 300, 1800},  // present, so the minimum and not the default
        {6, 31, 360, 1860},
        {200, 1000, 7200, 43200},
        {45, 300, 2700, 18000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wait.value_or(-99) << " / " << row.hold.value_or(-99));
        // Without the removal, a row with no value would read what the row before it stored, and
        // the defaults would go untested.
        defaults->removeObject(FinishWorkKeys::waitMinutes.name);
        defaults->removeObject(FinishWorkKeys::maxHoldMinutes.name);
        if (row.wait) defaults->set(FinishWorkKeys::waitMinutes, std::int64_t{*row.wait});
        if (row.hold) defaults->set(FinishWorkKeys::maxHoldMinutes, std::int64_t{*row.hold});
        const auto limits = FinishWorkLimits::fromDefaults(*defaults);
        EXPECT_EQ(limits.waitLimit, row.waitLimit);
        EXPECT_EQ(limits.maxHold, row.maxHold);
    }
}

TEST(FinishWorkPolicy, StartKeepsOnlyWorkWorthHoldingFor) {
    const auto background = [] {
        AgentThread t = thread("bg", AgentActivity::running(), T0);
        t.isBackgroundOnly = true;
        return t;
    }();
    FinishWorkPolicy policy;
    // A lid-close time is passed along with the refused cohort, to show that the refusal stores
    // nothing at all and leaves no half-started hand-off.
    EXPECT_FALSE(policy.start(AgentCohort({background}, T0, false), std::nullopt, T0, {}));
    EXPECT_FALSE(policy.isHandedOff());
    EXPECT_FALSE(policy.lidClosedAt) << "a refused start leaves the policy idle";
    EXPECT_EQ(policy.decide(T0).kind, FinishWorkPolicy::Decision::Case::idle);

    const auto jobs = FinishJobsCohort::handOff({{42, "backupd", "backupd"}}, T0, 120, 28800);
    // The same cohort that was refused alone is now let in beside an app job, but not kept: held
    // on to, it would add agents to an ending that has none worth naming.
    ASSERT_TRUE(policy.start(AgentCohort({background}, T0, false), jobs, std::nullopt, {}));
    EXPECT_FALSE(policy.cohort) << "the background-only cohort is dropped";
    EXPECT_TRUE(policy.jobs);
}

// The summary counts its minutes from this time. A second close must not move it, or the stretch
// already spent closed would be lost.
TEST(FinishWorkPolicy, TheFirstLidCloseOfAHandOffIsKept) {
    FinishWorkPolicy idle;
    idle.noteLidClosed(T0);
    EXPECT_FALSE(idle.lidClosedAt) << "nothing is recorded while idle";

    auto policy = handedOff({thread("a", AgentActivity::running(), T0)});
    policy.noteLidClosed(T0 + 10);
    policy.noteLidClosed(T0 + 50);
    EXPECT_EQ(policy.lidClosedAt, std::optional<double>(T0 + 10));
}

TEST(FinishWorkPolicy, AnyRunningThreadHoldsWhateverTheOthersWaitFor) {
    auto policy = handedOff({live("run", AgentActivity::running(), T0 - 60, T0),
                             live("wait", AgentActivity::waiting(WaitReason::input), T0 - 60, T0)});
    // An hour in, the 900 s wait limit would long have run out for the waiting thread if it stood
    // alone.
    const double now = T0 + 3600;
    // Both threads get evidence as of now. Without it the running thread would be 3600 s old, past
    // the 1800 s limit, and would no longer hold.
    policy.cohort->observe({live("run", AgentActivity::running(), T0 - 60, now),
                            live("wait", AgentActivity::waiting(WaitReason::input), T0 - 60, now)},
                           now);
    const auto verdict = FinishWorkPolicy::agentVerdict(*policy.cohort, now, 900, 14400);
    EXPECT_TRUE(verdict.holds) << "the wait limit does not apply while something runs";
    const auto evaluated = HoldPolicyEvaluator::evaluate(*policy.cohort, FinishWorkPolicy::agentHoldPolicy(14400), now);
    EXPECT_EQ(verdict.nextCheck, evaluated.nextDeadline);
    // Two deadlines compete: stale evidence at now + 1800, and the longest hold at T0 + 14400,
    // which is now + 10800. The earlier one is the next check.
    EXPECT_EQ(verdict.nextCheck, std::optional<double>(now + 1800)) << "the running thread's evidence goes stale first";
    EXPECT_EQ(verdict.outcome.waitingOnYou, 1);
    // With a thread running, the verdict passes the evaluator's text on unchanged. The suffixes
    // tested further down are added only when waiting or the grace decides.
    EXPECT_EQ(verdict.reason, evaluated.summary());
}

TEST(FinishWorkPolicy, WaitsCountFromTheLaterOfTheirStartAndTheHandOff) {
    // One waits since ten minutes before the hand-off, one since five after.
    const auto early = live("early", AgentActivity::waiting(WaitReason::approval), T0 - 600, T0);
    const auto late = live("late", AgentActivity::waiting(WaitReason::input), T0 + 300, T0 + 300);
    // The second thread still runs at the hand-off and begins to wait later, which gives the two
    // waits different starting points.
    auto policy = handedOff({early, live("late", AgentActivity::running(), T0 - 60, T0)});
    policy.cohort->observe({early, late}, T0 + 300);

    auto verdict = FinishWorkPolicy::agentVerdict(*policy.cohort, T0 + 400, 900, 14400);
    EXPECT_TRUE(verdict.holds);
    // The early wait counts from T0 although it began 600 s before, giving T0 + 900. The late one
    // gives T0 + 1200, and the hold lasts until the later of the two.
    EXPECT_EQ(verdict.nextCheck, std::optional<double>(T0 + 300 + 900)) << "the later wait start counts";
    EXPECT_EQ(verdict.reason.substr(verdict.reason.size() - 13), "; all waiting");

    // The deadline itself already ends the hold; it is not kept for a moment more. Both waiting
    // threads are in the outcome.
    auto decision = policy.decide(T0 + 1200);
    ASSERT_EQ(decision.kind, FinishWorkPolicy::Decision::Case::end);
    EXPECT_EQ(decision.ending->outcome.waitingOnYou, 2);
    EXPECT_EQ(decision.ending->outcome.headline(), FinishWorkHeadline::of(FinishWorkHeadline::Case::stoppedWaiting));
    // The same decide() that returns the ending also clears the policy, so a caller must keep the
    // ending it got: asking again will not repeat it.
    EXPECT_FALSE(policy.isHandedOff());
}

// Two deadlines overlap: the wait runs out at T0 + 900 and the grace at T0 + 840 + 120 = T0 + 960.
// The later one wins, otherwise the finished agent would get 60 s of its grace instead of 120.
TEST(FinishWorkPolicy, AStopShortlyBeforeTheWaitDeadlineStillGetsItsGrace) {
    const auto waiting = live("wait", AgentActivity::waiting(WaitReason::input), T0, T0);
    auto policy = handedOff({waiting, live("done", AgentActivity::running(), T0, T0)});
    // The second thread finishes 60 s before the wait deadline.
    policy.cohort->observe({waiting, live("done", AgentActivity::stopped(StopReason::finished), T0 + 840, T0 + 840)},
                           T0 + 840);
    // One second past the wait deadline, so only the grace can still be holding here.
    auto verdict = FinishWorkPolicy::agentVerdict(*policy.cohort, T0 + 901, 900, 14400);
    EXPECT_TRUE(verdict.holds);
    EXPECT_EQ(verdict.nextCheck, std::optional<double>(T0 + 840 + 120));
    EXPECT_EQ(policy.decide(T0 + 959).kind, FinishWorkPolicy::Decision::Case::hold);
    EXPECT_EQ(policy.decide(T0 + 960).kind, FinishWorkPolicy::Decision::Case::end);
}

// The grace counts from the moment the thread stopped, not from when that was seen. The stop is
// observed 30 s late, and the end still comes 120 s after the stop.
TEST(FinishWorkPolicy, AFinishedThreadHoldsForTheFollowUpGraceThenEnds) {
    auto policy = handedOff({live("a", AgentActivity::running(), T0, T0)});
    policy.noteLidClosed(T0 + 5);
    const double finishedAt = T0 + 600;
    policy.cohort->observe({live("a", AgentActivity::stopped(StopReason::finished), finishedAt, finishedAt)},
                           finishedAt + 30);

    const auto verdict = FinishWorkPolicy::agentVerdict(*policy.cohort, finishedAt + 30, 900, 14400);
    EXPECT_TRUE(verdict.holds);
    EXPECT_EQ(verdict.nextCheck, std::optional<double>(finishedAt + 120));
    EXPECT_EQ(verdict.reason.substr(verdict.reason.size() - 17), "; follow-up grace");

    const auto hold = policy.decide(finishedAt + 30);
    // Comparing the whole decision also proves that a hold carries no ending.
    EXPECT_EQ(hold, FinishWorkPolicy::Decision::hold(finishedAt + 120));
    const auto end = policy.decide(finishedAt + 120);
    ASSERT_EQ(end.kind, FinishWorkPolicy::Decision::Case::end);
    EXPECT_EQ(end.ending->outcome.finished, 1);
    EXPECT_EQ(end.ending->outcome.headline(), FinishWorkHeadline::of(FinishWorkHeadline::Case::finished, false));
    EXPECT_EQ(end.ending->handoffAt, T0);
    EXPECT_EQ(end.ending->endedAt, finishedAt + 120);
    // The lid close noted at the start travels out with the ending, while the policy forgets it,
    // so it cannot leak into the next hand-off.
    EXPECT_EQ(end.ending->lidClosedAt, std::optional<double>(T0 + 5));
    EXPECT_FALSE(policy.lidClosedAt) << "the ending clears the hand-off";
}

TEST(FinishWorkPolicy, AppJobsAloneEndAtTheirHandOffTime) {
    auto jobs = FinishJobsCohort::handOff({{7, "Finder", "Finder"}}, T0, 120, 28800);
    FinishWorkPolicy policy;
    ASSERT_TRUE(policy.start(std::nullopt, jobs, std::nullopt, {}));
    // The empty list at T0 + 30 starts the 120 s grace, which therefore ends at T0 + 150.
    policy.jobs->observe({}, T0 + 30);
    // The next check is T0 + 70 and not T0 + 150: jobs have to be polled, and a new one may appear
    // before the grace is over.
    EXPECT_EQ(policy.decide(T0 + 60), FinishWorkPolicy::Decision::hold(T0 + 70)) << "re-checks within 10 s";
    const auto end = policy.decide(T0 + 150);
    ASSERT_EQ(end.kind, FinishWorkPolicy::Decision::Case::end);
    FinishWorkOutcome expected;
    expected.appsFinished = 1;
    EXPECT_EQ(end.ending->outcome, expected);
    EXPECT_EQ(end.ending->handoffAt, T0);
}

// The headline is chosen in steps: agents, apps or both; then whether anything was let go while
// waiting or at a limit; then whether the work finished or merely ended.
TEST(FinishWorkOutcome, HeadlinesAndTheirKeys) {
    using C = FinishWorkHeadline::Case;
    struct Row {
        const char* name;
        FinishWorkOutcome outcome;
        FinishWorkHeadline headline;
        const char* key;
    };
    // The plural form is the default and gives way only to exactly one agent, background ones not
    // counted: {.interrupted = 1} is "ended", while {.background = 1} and the empty outcome are
    // "ended many". Where a hold stopped waiting, or agents and apps are both named, there is no
    // plural form.
    const std::vector<Row> rows = {
        {"one finished", {.finished = 1}, FinishWorkHeadline::of(C::finished), "finished"},
        {"two finished", {.finished = 2}, FinishWorkHeadline::of(C::finished, true), "finished many"},
        {"finished with background", {.finished = 1, .background = 2}, FinishWorkHeadline::of(C::finished), "finished"},
        {"one interrupted", {.interrupted = 1}, FinishWorkHeadline::of(C::ended), "ended"},
        {"all zero", {}, FinishWorkHeadline::of(C::ended, true), "ended many"},
        {"only background", {.background = 1}, FinishWorkHeadline::of(C::ended, true), "ended many"},
        {"one waiting", {.finished = 1, .waitingOnYou = 1}, FinishWorkHeadline::of(C::stoppedWaiting), "stoppedWaiting"},
        {"stale", {.staleSignal = 1}, FinishWorkHeadline::of(C::stoppedWaiting), "stoppedWaiting"},
        {"one app", {.appsFinished = 1}, FinishWorkHeadline::of(C::appsFinished), "apps finished"},
        {"two apps", {.appsFinished = 2}, FinishWorkHeadline::of(C::appsFinished, true), "apps finished many"},
        {"app at its limit", {.appsFinished = 1, .appsHoldLimitReached = 1},
         FinishWorkHeadline::of(C::appsStoppedWaiting), "apps stoppedWaiting"},
        {"three agents and an app at its limit", {.finished = 3, .appsHoldLimitReached = 1},
         FinishWorkHeadline::of(C::bothStoppedWaiting), "both stoppedWaiting"},
        {"two agents and an app finished", {.finished = 2, .appsFinished = 1}, FinishWorkHeadline::of(C::bothFinished),
         "both finished"},
        {"background agents and a finished app", {.background = 2, .appsFinished = 1},
         FinishWorkHeadline::of(C::bothEnded), "both ended"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.outcome.headline(), row.headline);
        // The key is a fixed text that also appears in the log, as in "done (finished many; ...)",
        // so changing one changes what the log says.
        EXPECT_EQ(row.outcome.headline().key(), row.key);
    }
}

TEST(FinishWorkOutcome, DetailLogFormAndSummary) {
    const FinishWorkOutcome mixed{.finished = 2, .waitingOnYou = 1};
    // The agent counts are written even when they are zero, so the line keeps one shape. The app
    // counts are added only when there are any, as the next case shows.
    EXPECT_EQ(mixed.logDescription(),
              "finished 2 interrupted 0 failed 0 exited 0 waiting 1 maxHold 0 stale 0 background 0");
    EXPECT_EQ(mixed.detail(), std::optional<std::string>("2 finished, 1 waiting on you"));

    const FinishWorkOutcome apps{.finished = 1, .appsFinished = 2, .appsHoldLimitReached = 1};
    EXPECT_EQ(apps.logDescription(), "finished 1 interrupted 0 failed 0 exited 0 waiting 0 maxHold 0 stale 0 "
                                     "background 0 appsFinished 2 appsHoldLimit 1");
    EXPECT_EQ(apps.detail(), std::optional<std::string>("1 finished, 2 apps finished, 1 app reached the hold limit"));

    // Detail is left out when the headline already says everything. One background agent is enough
    // to bring it back, as the next line shows, because then not all the work was done.
    EXPECT_EQ((FinishWorkOutcome{.finished = 2, .appsFinished = 1}).detail(), std::nullopt) << "a clean finish";
    EXPECT_EQ((FinishWorkOutcome{.finished = 1, .background = 1}).detail(),
              std::optional<std::string>("1 finished, 1 working in the background"));
    EXPECT_EQ(FinishWorkOutcome{}.detail(), std::nullopt);

    // The 3900 s between the lid close and the end are 65 minutes, written as 1 h 5 min.
    FinishWorkEnding ending{.outcome = {.finished = 1, .waitingOnYou = 1}, .handoffAt = T0, .endedAt = T0 + 3900,
                            .lidClosedAt = T0};
    const auto summary = ending.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->first, "Stopped waiting on your agents");
    EXPECT_EQ(summary->second, "Quillmoor let your Mac sleep after 1 h 5 min. 1 finished, 1 waiting on you.");

    // With a clean outcome the detail is absent, and the body must stop after its first sentence
    // without a stray space or full stop.
    ending.outcome = {.finished = 1, .appsFinished = 1};
    EXPECT_EQ(ending.summary()->first, "Your agents and apps finished");
    EXPECT_EQ(ending.summary()->second, "Quillmoor let your Mac sleep after 1 h 5 min.");

    ending.lidClosedAt.reset();
    EXPECT_EQ(ending.summary(), std::nullopt) << "no lid close, no summary";
}

}  // namespace
