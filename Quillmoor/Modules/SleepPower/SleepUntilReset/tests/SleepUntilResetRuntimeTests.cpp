// The runtime on a fake helper: planning, sleeping, its own wake and the
// hold after it, the helper's replies, the journal entry, launch and quit.

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/tests/SleepUntilResetFixture.h"

using namespace SleepUntilResetTest;

namespace {

// The journal key the runtime records its owed cancel under. The same word names the module as a
// self-arm owner and as the reason a session ended.
const std::string key = "sleepUntilReset";

class SleepUntilResetRuntimeTest : public RuntimeFixture {
protected:
    // A wake an hour out is held; thirty seconds on, a limit twenty minutes
    // out asks for an earlier one.
    void earlierLimitAsksForAReschedule() {
        // Leaves the second schedule call unanswered, so that each test picks its reply. The first
        // wake, at 3660 s from the start, is confirmed by then; the new one lies at 30 + 1200 + 60
        // = 1290 s.
        started();
        planned(3600);
        driver->answer(R::scheduled);
        advance(30);
        limits = {limitIn(1200)};
        publish({onLimit("a", 1200)});
    }
};

}  // namespace

TEST_F(SleepUntilResetRuntimeTest, AStoppedAgentsLimitLetsTheMacSleepOnceTheWakeIsConfirmed) {
    started();
    planned(3600);
    EXPECT_EQ(phaseName(), "planned");
    EXPECT_TRUE(logged("sleep until reset: no agent works and one is on a limit; asking for the first of 1 wake(s) [planned]"));
    // The owed cancel is on record before the call goes out.
    EXPECT_EQ(driver->last(), wakeCall(3660));
    ASSERT_TRUE(journal->contains(key));
    EXPECT_EQ(journal->storedValue<SleepUntilResetJournalEntry>(key)->unixSeconds,
              static_cast<std::int64_t>((clock + 3660).unixSeconds()));
    driver->answer(R::scheduled);
    EXPECT_TRUE(logged("sleep until reset: helper schedule -> scheduled [planned]"));
    EXPECT_TRUE(host->armed) << "not before 120 s";
    // The session has to last 120 s from the plan even though the wake is already confirmed. 119
    // and 1 test both sides of that second.
    advance(119);
    EXPECT_TRUE(host->armed);
    advance(1);
    EXPECT_FALSE(host->armed);
    EXPECT_EQ(host->ended, std::vector<std::string>{"sleepUntilReset"});
    EXPECT_EQ(phaseName(), "asleep");
    EXPECT_TRUE(logged("letting the Mac sleep until the reset [planned]"));
    EXPECT_TRUE(logged("sleepUntilReset ended the session; asleep until the next reset [asleep]"));
    EXPECT_TRUE(journal->contains(key)) << "the daemon holds the wake";
    EXPECT_TRUE(runtime->usesPrivilegedHelper());
}

TEST_F(SleepUntilResetRuntimeTest, NoPlanWithoutEverythingReady) {
    struct Case {
        const char* name;
        std::function<void(RuntimeFixture&)> change;
    };
    const std::vector<Case> cases = {
        {"lid open", [](RuntimeFixture& f) { f.lidClosed = false; }},
        {"lid unreadable", [](RuntimeFixture& f) { f.lidClosed = std::nullopt; }},
        {"on battery", [](RuntimeFixture& f) { f.onBattery = true; }},
        {"helper awaiting approval", [](RuntimeFixture& f) { f.driver->status = HelperRegistrationStatus::requiresApproval; }},
        {"another self-arm owner holds the session",
         [](RuntimeFixture& f) {
             // The lid is open while the other owner's condition starts, so that the controller
             // arms for it, and closed again so that the owner is the only thing in the way of a
             // plan. The assertion makes sure the row does not pass merely because nothing was
             // armed.
             f.lidClosed = false;
             f.host->controller->conditionStarted(SelfArmOwner{"armOnSchedule"}, std::nullopt, std::nullopt);
             f.lidClosed = true;
             ASSERT_TRUE(f.host->armed);
         }},
    };
    for (const auto& c : cases) {
        // Done by hand because the framework sets up once per test, not per row. The change comes
        // after started() and before planned(), so it is in force when the plan would be made.
        TearDown();
        SetUp();
        started();
        c.change(*this);
        planned();
        EXPECT_EQ(phaseName(), "idle") << c.name;
        EXPECT_TRUE(driver->pending.empty()) << c.name;
    }
}

TEST_F(SleepUntilResetRuntimeTest, AnAgentWorkingAgainBeforeTheSleepCancelsThePlan) {
    started();
    planned();
    driver->answer(R::scheduled);
    // Half of the 120 s before the sleep, so the plan is confirmed but the session still runs.
    advance(60);
    publish({agent("a", AgentActivity::running())});
    EXPECT_TRUE(logged("plan no longer holds; wakes cancelled [planned]"));
    EXPECT_EQ(driver->last(), "cancel");
    driver->answer(R::cancelled);
    EXPECT_FALSE(journal->contains(key));
    // Far beyond the 120 s mark, which shows that the cancelled plan left no timer behind that
    // would end the session.
    advance(600);
    EXPECT_TRUE(host->armed);
}

TEST_F(SleepUntilResetRuntimeTest, ChangedLimitsReplaceThePlanButNotItsEarliestSleep) {
    started();
    planned(3600);
    driver->answer(R::scheduled);
    advance(30);
    // After 30 s, a limit 3570 s away is the same reset as before, so the first wake stays at the
    // same second. Only the wake after the second limit is new to the plan.
    limits = {limitIn(3570), limitIn(7200, "other")};
    publish({onLimit("a", 3570)});
    EXPECT_TRUE(logged("the limited accounts changed; 2 wake(s) [planned]"));
    // The first wake is the same; no new call for it.
    EXPECT_TRUE(driver->pending.empty());
    // 30 + 90 makes 120 s since the first plan. Had the replaced plan started the wait over, the
    // session would still be armed here.
    advance(90);
    EXPECT_FALSE(host->armed);
    EXPECT_EQ(phaseName(), "asleep");
    // The clock has moved on 120 s, so the same wake is now 3660 - 120 s away.
    EXPECT_EQ(driver->last(), wakeCall(3660 - 120));
}

namespace {

struct WakeCase {
    const char* name;
    double kernel;  // seconds after the first wake; NAN: no kernel time
    double now;     // seconds after the first wake
    std::optional<bool> lidClosed;
    bool battery;
    const char* decision;
    const char* phase;
};

}  // namespace

TEST_F(SleepUntilResetRuntimeTest, EachWakeIsToldApart) {
    // A kernel wake time counts only while it lies near the clock; otherwise the clock decides. At
    // -700 with the clock at 30 it would mean "early", yet the clock gives "arm". At 400 it would
    // be far too late, and again the clock's 30 gives "arm". The wake may be a minute late, but
    // two minutes count as missed.
    const std::vector<WakeCase> cases = {
        {"at the wake", 0, 2, true, false, "arm", "awake"},
        {"a minute late", 60, 61, true, false, "arm", "awake"},
        {"5 s early", -5, 0, true, false, "arm", "awake"},
        {"two minutes late", 120, 121, true, false, "missed", "idle"},
        {"ten minutes early", -600, -599, true, false, "early", "asleep"},
        {"lid open", 0, 1, false, false, "lidOpen", "idle"},
        {"lid unreadable counts as closed", 0, 1, std::nullopt, false, "arm", "awake"},
        {"on battery", 0, 1, true, true, "onBattery", "idle"},
        {"no kernel time: the runtime's clock", NAN, 30, true, false, "arm", "awake"},
        {"a kernel time from an earlier wake", -700, 30, true, false, "arm", "awake"},
        {"a kernel time 700 s old, the clock late", -700, 120, true, false, "missed", "idle"},
        {"a kernel time in the future", 40, 30, true, false, "arm", "awake"},
        {"a kernel time far in the future", 400, 30, true, false, "arm", "awake"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        started();
        planned(3600);
        driver->answer(R::scheduled);
        advance(120);
        ASSERT_EQ(phaseName(), "asleep") << c.name;
        // Read while the entry still exists: the cancel after the wake removes it once it is
        // answered.
        const Time::Date first = wakeOnRecord();
        // Assigned rather than advanced, since timers do not run while the Mac sleeps.
        clock = first + c.now;
        kernelWake = std::isnan(c.kernel) ? std::nullopt : std::optional<Time::Date>(first + c.kernel);
        lidClosed = c.lidClosed;
        onBattery = c.battery;
        runtime->didWake(true);
        EXPECT_TRUE(logged(std::string("wake: ") + c.decision)) << c.name;
        // Any wake but an early one is cleared at the helper.
        EXPECT_EQ(driver->pending.size(), std::string(c.decision) == "early" ? 0u : 1u) << c.name;
        // Answered before the phase is read, because phaseName() takes an outstanding cancel for a
        // use of the helper and would not report idle.
        if (!driver->pending.empty()) driver->answer(R::cancelled);
        EXPECT_EQ(phaseName(), c.phase) << c.name;
    }
}

TEST_F(SleepUntilResetRuntimeTest, ItsOwnWakeHoldsTheMacWhileAgentsWorkThenSleepsUntilTheNextReset) {
    started();
    host->arm();
    publish({agent("a", AgentActivity::running()), agent("b", AgentActivity::running())});
    limits = {limitIn(3600, "one"), limitIn(9000, "two")};
    // Both agents stop in the same update. If one were published as stopped first, the other would
    // still be running and there would be no plan yet.
    publish({onLimit("a", 3600), onLimit("b", 9000)});
    // A minute after each reset.
    const std::vector<Time::Date> wakes = {clock + 3660, clock + 9060};
    ASSERT_TRUE(logged("asking for the first of 2 wake(s)"));
    driver->answer(R::scheduled);
    advance(120);
    ASSERT_EQ(phaseName(), "asleep");
    ASSERT_EQ(wakeOnRecord(), wakes[0]);

    clock = wakes[0];
    kernelWake = wakes[0];
    runtime->didWake(true);
    EXPECT_TRUE(logged("wake: arm [asleep]"));
    EXPECT_TRUE(host->armed) << "armed again for the module";
    // The module is the only member, so the session is its own to end when the hold is done.
    EXPECT_EQ(host->selfArmMembers(), std::set<SelfArmOwner>{SelfArmOwner{"sleepUntilReset"}});
    EXPECT_EQ(phaseName(), "awake");
    EXPECT_EQ(driver->last(), "cancel") << "the wake that fired is cleared";
    // Nothing to cancel is as good as cancelled: either way the daemon holds no wake, and the
    // entry can go.
    driver->answer(R::nothingToCancel);
    EXPECT_FALSE(journal->contains(key));

    // The first account is back: its agent works, then finishes.
    limits = {limitIn(9000 - 3660, "two")};
    advance(60);
    // At 60 s the agent is back within the five-minute resume window. From here the hold lasts as
    // long as it works, which the next 1800 s show.
    publish({agent("a", AgentActivity::running()), onLimit("b", 9000 - 3720)});
    advance(1800);
    EXPECT_EQ(phaseName(), "awake");
    publish({agent("a", AgentActivity::stopped(StopReason::finished)), onLimit("b", 9000 - 5520)});
    // The hold ends 120 s after the agent stopped, again tested a second before and at the mark.
    advance(119);
    EXPECT_EQ(phaseName(), "awake");
    advance(1);
    EXPECT_TRUE(logged("hold done (finished); asking for the next of 1 wake(s) [awake]"));
    EXPECT_EQ(driver->last(), "schedule " + std::to_string(static_cast<long long>(wakes[1].unixSeconds())));
    // The confirmation alone ends the session. The 120 s wait before a first sleep does not apply
    // here, as the hold has already waited for the agents.
    driver->answer(R::scheduled);
    EXPECT_TRUE(logged("next wake confirmed; letting the Mac sleep [planned]"));
    EXPECT_FALSE(host->armed);
    EXPECT_EQ(phaseName(), "asleep");
    EXPECT_EQ(wakeOnRecord(), wakes[1]);
    EXPECT_TRUE(host->selfArmMembers().empty());

    // The last wake: nobody resumes, and no wake is left.
    clock = wakes[1] + 1;
    kernelWake = wakes[1];
    runtime->didWake(true);
    driver->answer(R::cancelled);
    // With no limit left there is no wake to ask for, so the end of the window lets the Mac sleep
    // and leaves the phase idle instead of planned.
    limits.clear();
    advance(300);
    EXPECT_TRUE(logged("hold done (noResume); no wake left, letting the Mac sleep [awake]"));
    EXPECT_FALSE(host->armed);
    EXPECT_EQ(phaseName(), "idle");
}

TEST_F(SleepUntilResetRuntimeTest, ANextWakeTooCloseLetsTheMacSleepForGood) {
    started();
    planned(3600);
    driver->answer(R::scheduled);
    advance(120);
    const Time::Date first = wakeOnRecord();
    clock = first;
    kernelWake = first;
    runtime->didWake(true);
    driver->answer(R::cancelled);
    publish({agent("a", AgentActivity::running())});
    advance(600);
    limits = {limitIn(120 + 180, "soon")};  // its wake lands 4 minutes after the hold ends
    publish({agent("a", AgentActivity::stopped(StopReason::finished))});
    // The reset is 300 s after the agent stopped, of which the hold uses 120. The wake is then 180
    // + 60 = 240 s away, less than the 300 s that is enough for a plan, so none is asked for.
    advance(120);
    EXPECT_TRUE(logged("hold done (finished); no wake left, letting the Mac sleep [awake]"));
    EXPECT_FALSE(host->armed);
}

TEST_F(SleepUntilResetRuntimeTest, AnUnconfirmedNextWakeStillLetsTheMacSleepAfterAMinute) {
    started();
    limits = {limitIn(3600, "one"), limitIn(9000, "two")};
    const std::vector<Time::Date> wakes = {clock + 3660, clock + 9060};
    host->arm();
    publish({agent("a", AgentActivity::running())});
    publish({onLimit("a", 3600)});
    driver->answer(R::scheduled);
    advance(120);
    ASSERT_EQ(wakeOnRecord(), wakes[0]);
    clock = wakes[0];
    // No kernel time is set in this test up to here, so the runtime goes by its clock, which
    // stands exactly at the wake.
    runtime->didWake(true);
    driver->answer(R::cancelled);
    advance(300);  // nobody resumed
    EXPECT_TRUE(logged("hold done (noResume); asking for the next of 1 wake(s)"));
    // The call stays unanswered for a minute. Waiting longer would keep the Mac awake for as long
    // as the helper is silent, so the session ends without the confirmation.
    advance(60);
    EXPECT_TRUE(logged("the helper did not confirm the next wake in time; letting the Mac sleep [planned]"));
    EXPECT_FALSE(host->armed);
    EXPECT_EQ(phaseName(), "asleep");
    driver->answer(R::scheduled);  // late, but still the wake that is wanted
    EXPECT_TRUE(logged("helper schedule -> scheduled [asleep]"));
    EXPECT_EQ(wakeOnRecord(), wakes[1]);
    // Held, so at that wake it arms and the wake that fired is cleared.
    clock = wakes[1];
    kernelWake = wakes[1];
    runtime->didWake(true);
    EXPECT_TRUE(logged("wake: arm [asleep]"));
    EXPECT_EQ(driver->last(), "cancel");
}

TEST_F(SleepUntilResetRuntimeTest, ARefusedFirstWakeKeepsTheMacAwakeUntilSomethingChanges) {
    started();
    planned();
    // A first wake that is refused leaves nothing at the daemon, so the entry goes and no cancel
    // follows. A refused reschedule differs, as an earlier wake may still be held there.
    driver->answer(R::invalidTime);
    EXPECT_TRUE(logged("helper schedule -> invalidTime [planned]"));
    EXPECT_TRUE(logged("the wake could not be scheduled; staying awake [planned]"));
    EXPECT_FALSE(journal->contains(key));
    EXPECT_TRUE(driver->pending.empty());
    advance(600);
    EXPECT_TRUE(host->armed);
    // 600 s have passed, so 3000 s from now is the reset already refused. Asking again for it at
    // every agent update would only repeat the refusal.
    publish({onLimit("a", 3000)});
    EXPECT_TRUE(driver->pending.empty()) << "the same limits ask nothing";
    // A lid event counts as a change and allows a new attempt at the same wake.
    runtime->lidChanged(true, true, false);
    EXPECT_EQ(phaseName(), "planned") << "the lid moved";
}

TEST_F(SleepUntilResetRuntimeTest, ARefusedRescheduleStillCancelsTheWakeAlreadyHeld) {
    for (auto refusal : {R::invalidTime, R::failed}) {
        TearDown();
        SetUp();
        earlierLimitAsksForAReschedule();
        ASSERT_EQ(driver->last(), wakeCall(1260));
        driver->answer(refusal);
        // The daemon may still hold the first wake: it is not forgotten.
        EXPECT_TRUE(journal->contains(key)) << wakeReplyText(refusal);
        EXPECT_TRUE(logged("the wake could not be scheduled; staying awake")) << wakeReplyText(refusal);
        EXPECT_EQ(driver->last(), "cancel") << wakeReplyText(refusal);
        // An unanswered cancel proves nothing about the wake, so the entry stays until a reply
        // confirms that it is gone.
        driver->answer(std::nullopt);
        EXPECT_TRUE(journal->contains(key));
        // At quit the wake is cancelled; confirmed, the entry goes.
        runtime->appWillQuit();
        EXPECT_EQ(driver->last(), "cancel and wait");
        EXPECT_TRUE(logged("quit: wake cancel -> cancelled"));
        EXPECT_FALSE(journal->contains(key));
    }
}

TEST_F(SleepUntilResetRuntimeTest, ARescheduleRefusedOutsideThePlanIsCancelledAtTheNextLaunch) {
    earlierLimitAsksForAReschedule();
    driver->answer(R::failed);
    driver->answer(std::nullopt);  // the cancel after it
    // The cancel at quit gets no reply either, so the entry has to outlive this run.
    driver->quitReply = std::nullopt;
    runtime->appWillQuit();
    EXPECT_TRUE(logged("quit: wake cancel -> no reply"));
    ASSERT_TRUE(journal->contains(key));

    // The next run replays the entry and cancels.
    runtime.reset();
    journal = RestoreJournal::make(defaults);
    journal->snapshotLastRun();
    driver = std::make_shared<FakeWakeDriver>();
    started();
    // The owed cancel goes out ahead of the listing that comes with turning the module on.
    ASSERT_EQ(driver->calls, (std::vector<std::string>{"cancel", "require"}));
    EXPECT_TRUE(runtime->usesPrivilegedHelper());
    driver->answer(R::cancelled);
    EXPECT_FALSE(journal->contains(key));
}

TEST_F(SleepUntilResetRuntimeTest, TheLaunchCancelOfTheLastRunsWake) {
    journal->record(key, SleepUntilResetJournalEntry{1'800'000'600});
    journal->snapshotLastRun();
    // Started with the module off: a wake left by the last run has to be cancelled all the same,
    // and the helper is not listed for it.
    started(false);
    EXPECT_EQ(driver->calls, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(runtime->usesPrivilegedHelper()) << "even with the module off, while the cancel is out";
    driver->answer(std::nullopt);
    EXPECT_TRUE(logged("launch cancel of the last run's wake -> no reply; asked again when the helper is back [idle]"));
    EXPECT_TRUE(journal->contains(key));
    EXPECT_FALSE(runtime->usesPrivilegedHelper()) << "stalled until the helper is back";
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("helper back; asking again for the wake call that got no reply"));
    EXPECT_EQ(driver->last(), "cancel");
    driver->answer(R::cancelled);
    EXPECT_FALSE(journal->contains(key));
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
}

TEST_F(SleepUntilResetRuntimeTest, QuitCancelsOnlyAWakeThatMayBeHeld) {
    started();
    runtime->appWillQuit();
    // Only the listing from the start. No wake was asked for, so quitting does not wait on the
    // helper.
    EXPECT_TRUE(driver->calls == std::vector<std::string>{"require"});
    EXPECT_FALSE(logged("quit:"));
    planned();
    driver->answer(R::scheduled);
    runtime->appWillQuit();
    EXPECT_EQ(driver->last(), "cancel and wait");
    EXPECT_FALSE(journal->contains(key));
}

TEST_F(SleepUntilResetRuntimeTest, NoReplyIsAskedAgainWhenTheHelperComesBackAndOnceMoreAtTheLid) {
    started();
    planned();
    // Kept to compare with the repeated calls, which must ask for the same second.
    const std::string call = driver->last();
    driver->answer(std::nullopt);
    EXPECT_TRUE(logged("helper schedule -> no reply [planned]"));
    // Without a reply the daemon may or may not hold the wake, so the cancel is still owed.
    EXPECT_TRUE(journal->contains(key));
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("helper back; asking again for the wake call that got no reply"));
    EXPECT_EQ(driver->last(), call);
    // A second silence. Closing the lid gives the call one more chance, and the confirmation that
    // follows lets the sleep go ahead as usual.
    driver->answer(std::nullopt);
    runtime->lidChanged(true, true, false);
    EXPECT_TRUE(logged("lid closed; asking again for the wake call the helper's start swallowed"));
    EXPECT_EQ(driver->last(), call);
    driver->answer(R::scheduled);
    advance(120);
    EXPECT_EQ(phaseName(), "asleep");
}

TEST_F(SleepUntilResetRuntimeTest, OpeningTheLidOrAnotherEndingCancelsTheWakes) {
    started();
    planned();
    driver->answer(R::scheduled);
    advance(120);
    // Changed before the event is delivered, so that the runtime reads the same lid state from its
    // environment as the event tells it.
    lidClosed = false;
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(logged("lid opened; wakes cancelled [asleep]"));
    EXPECT_EQ(driver->last(), "cancel");
    driver->answer(R::cancelled);
    EXPECT_FALSE(journal->contains(key));
    const size_t before = lines.size();
    runtime->lidChanged(false, false, false);
    EXPECT_EQ(lines.size(), before) << "nothing to cancel while idle";

    lidClosed = true;
    // The earlier session is over, so this arms a new one and plans again. A low battery ends it
    // from outside, and unlike the module's own ending that cancels the wakes.
    planned();
    host->end(SessionEndReason::of(SessionEndReason::Case::lowBattery));
    EXPECT_TRUE(logged("session ended (lowBattery); wakes cancelled [planned]"));
}

TEST_F(SleepUntilResetRuntimeTest, FinishWorkEndingWithAnAgentOnALimitSleepsUntilTheReset) {
    started();
    host->arm();
    publish({agent("a", AgentActivity::running())});
    // Set without publishing: the agent is still running as far as the runtime knows, so a limit
    // alone does not make the ending lead to a plan.
    limits = {limitIn(3600)};
    host->end(SessionEndReason::of(SessionEndReason::Case::finishWork));
    EXPECT_EQ(phaseName(), "idle") << "an agent still works";
    EXPECT_TRUE(driver->pending.empty());

    host->arm();
    // Seen working again in the new session, so that it is watched when it stops on the limit.
    publish({agent("a", AgentActivity::running())});
    lidClosed = false;  // no plan of its own while the lid is open
    publish({onLimit("a", 3600)});
    lidClosed = true;
    // The plan is made as the session ends, so the phase goes straight to asleep without the 120 s
    // wait, and the schedule call goes out only now.
    host->end(SessionEndReason::of(SessionEndReason::Case::finishWork));
    EXPECT_EQ(phaseName(), "asleep");
    EXPECT_TRUE(logged("finishWork ended the session with an agent on a limit; waking at the reset [asleep]"));
    EXPECT_EQ(driver->last(), wakeCall(3660));

    // While planned, Finish Work's ending keeps the plan.
    TearDown();
    SetUp();
    started();
    planned();
    driver->answer(R::scheduled);
    host->end(SessionEndReason::of(SessionEndReason::Case::finishWork));
    EXPECT_TRUE(logged("finishWork ended the session; asleep until the next reset [asleep]"));
    EXPECT_TRUE(journal->contains(key));
}

TEST_F(SleepUntilResetRuntimeTest, TurningOffWhileHoldingEndsTheModulesSessionAndGivesTheHelperBack) {
    started();
    planned();
    driver->answer(R::scheduled);
    advance(120);
    const Time::Date first = wakeOnRecord();
    clock = first;
    runtime->didWake(true);
    driver->answer(R::cancelled);
    ASSERT_TRUE(host->armed);
    defaults->set(SleepUntilResetRuntime::enabledKey, false);
    runtime->applySettings();
    EXPECT_TRUE(logged("sleep until reset: off [idle]"));
    EXPECT_FALSE(host->armed);
    // The cancel after the wake was answered above, so nothing is owed and the helper is released
    // at once.
    EXPECT_EQ(driver->last(), "release");

    // Turned off with a wake held: the helper goes only once the cancel is answered.
    TearDown();
    SetUp();
    started();
    planned();
    driver->answer(R::scheduled);
    defaults->set(SleepUntilResetRuntime::enabledKey, false);
    runtime->applySettings();
    // Released before the answer, the helper would be gone while the daemon might still hold the
    // wake.
    EXPECT_EQ(driver->last(), "cancel");
    driver->answer(R::cancelled);
    EXPECT_EQ(driver->last(), "release");
}

TEST_F(SleepUntilResetRuntimeTest, TheSwitchAndTheCatalog) {
    // The setting is on but the module is not released, and that alone keeps it off: no log line
    // and no listing.
    released = false;
    started();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(driver->calls.empty()) << "off: the helper is not listed";
    released = true;
    runtime->applySettings();
    // Compared with the whole log, so it also shows that nothing was logged before the module was
    // released.
    EXPECT_EQ(lines, std::vector<std::string>{"sleep until reset: on [idle]"});
    EXPECT_EQ(driver->calls, std::vector<std::string>{"require"});
    // Being on is not enough for a connection; it is held from the moment a session is armed.
    EXPECT_FALSE(driver->connectionHeld) << "nothing armed";
    host->arm();
    EXPECT_TRUE(driver->connectionHeld);
    EXPECT_TRUE(logged("helper connection held"));
    // On: agents are watched; off: they are not.
    publish({agent("a", AgentActivity::running())});
    EXPECT_TRUE(logged("watching 1 working agent(s)"));
    defaults->set(SleepUntilResetRuntime::enabledKey, false);
    runtime->applySettings();
    EXPECT_TRUE(logged("sleep until reset: off [idle]"));
    EXPECT_FALSE(subscribed) << "the agent subscription ended";

    // A leftover listing goes at a launch with the module off and nothing owed.
    TearDown();
    SetUp();
    // Plays a listing left by an earlier run. As the journal holds no entry, no cancel comes
    // before the release.
    driver->listed = true;
    started(false);
    EXPECT_EQ(driver->calls, std::vector<std::string>{"release"});
}
