/*
 * Drives the runtime through a closing lid, the lock, the unlock and quitting, with its
 * surroundings replaced by fakes. Requests to the helper queue up until a test answers them,
 * timers run only when advance moves the fake clock, and the environment's lambdas read the
 * fixture's fields at the time of the call. Tests then check the requests sent, the lock count,
 * the log lines and the journal entry. The order of events and answers within a test is what is
 * being tested, so moving a line usually changes its meaning.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseRuntime.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ArmableHost.h"
#include "Quillmoor/ModuleFramework/Helper/tests/FakeModuleHelper.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

using R = HelperSettingResult;
using Req = SystemTouchIDUnlockRequest;

// Requests wait until the test answers them.
struct FakeTouchIDHelper : FakeModuleHelper<SystemTouchIDDriving> {
    FakeTouchIDHelper() : FakeModuleHelper(passwordAfterCloseModuleID) {}
    std::vector<Req> sent;
    std::deque<std::function<void(std::optional<R>)>> pending;
    // The reply to the blocking request; nullopt stands for no reply.
    std::optional<R> quitAnswer = R::restored;
    // Kept apart from sent, so a test can tell a blocking request from a queued one and check its
    // timeout.
    std::vector<std::pair<Req, double>> waited;

    void setTouchIDUnlock(Req request, std::function<void(std::optional<R>)> reply) override {
        sent.push_back(request);
        pending.push_back(std::move(reply));
    }
    std::optional<R> setTouchIDUnlockAndWait(Req request, double timeout) override {
        waited.push_back({request, timeout});
        return quitAnswer;
    }
    // Answers the oldest request first. A failed ASSERT here leaves only this function, and the
    // test goes on.
    void answer(std::optional<R> result) {
        ASSERT_FALSE(pending.empty());
        // Taken off the queue before it runs, because a reply may send the next request. An
        // engaged answer to a late turn-off, for example, pushes the hand-back while reply is
        // still running.
        auto reply = std::move(pending.front());
        pending.pop_front();
        reply(result);
    }
};

struct FakeTimer : PasswordAfterCloseTimer {
    // Cleared when the runtime cancels the timer and also when advance runs it.
    bool valid = true;
    void invalidate() override { valid = false; }
};

class PasswordAfterCloseTest : public ::testing::Test {
protected:
    // Also run again for each row of a table: a fresh home, journal and helper.
    void SetUp() override {
        // The old home is destroyed first. Assigning the new one directly would build it while the
        // old one still exists.
        home.reset();
        home = std::make_unique<TempHome>();
        // Only what is set in this function starts afresh. The clock, the counters, the log lines
        // and the lock, display and lid fields keep their values, so a test that calls SetUp again
        // resets those it compares.
        timers.clear();
        defaults = Preferences::Defaults::standard();
        defaults->set(PasswordAfterCloseRuntime::enabledKey, true);
        journal = RestoreJournal::make(defaults);
        helper = std::make_shared<FakeTouchIDHelper>();
    }

    PasswordAfterCloseRuntime::Environment environment() {
        PasswordAfterCloseRuntime::Environment env;
        env.helper = helper;
        // The handler runs within the request, so the outcome of a lock is logged before
        // lidChanged or answer returns.
        env.lock = [this](std::function<void(bool)> handler) {
            ++lockRequests;
            handler(lockSends);
        };
        env.journal = journal;
        // The due time is absolute, counted from the fake clock. The runtime gets the same timer
        // object that advance looks at, so cancelling it there keeps the work from running.
        env.schedule = [this](double seconds, std::function<void()> work) {
            auto timer = std::make_shared<FakeTimer>();
            timers.push_back({clock + seconds, timer, std::move(work)});
            return timer;
        };
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        // These three read the fields afresh, so a test can change the state without sending an
        // event.
        env.screenLocked = [this] { return locked; };
        env.externalDisplay = [this] { return display; };
        env.lidClosed = [this] { return lidClosed; };
        return env;
    }

    std::shared_ptr<PasswordAfterCloseRuntime> started() {
        auto runtime = PasswordAfterCloseRuntime::make(host, environment());
        runtime->start(false);
        return runtime;
    }

    // Runs due timers in order of time, including those scheduled by the work itself. With a timer
    // at 1.0, advance(2) from 0 sets the clock to 1, runs the work and ends at 2. A timer due
    // exactly at the end still runs.
    void advance(double seconds) {
        const double end = clock + seconds;
        for (;;) {
            auto next = timers.end();
            // Searched from the start on each round, since the work may add to timers and so
            // invalidate iterators. With equal times the one scheduled first wins.
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->timer->valid && it->at <= end && (next == timers.end() || it->at < next->at)) next = it;
            if (next == timers.end()) break;
            // Set before the work runs, so that a timer it schedules counts from this moment and
            // not from the end.
            clock = next->at;
            // Without this the loop would find the same timer again and never finish.
            next->timer->valid = false;
            // Moved out first, because a push_back during the call could move the vector's
            // elements.
            auto work = std::move(next->work);
            work();
        }
        clock = end;
    }

    // Closes the lid (unarmed) and confirms the turn-off: a hand-back is owed.
    std::shared_ptr<PasswordAfterCloseRuntime> turnedOff() {
        auto runtime = started();
        runtime->lidChanged(true, false, false);
        helper->answer(R::engaged);
        return runtime;
    }

    // Compares whole lines, so a changed word in a message fails the test. It also finds lines
    // from before a second SetUp unless lines was cleared.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::optional<PasswordAfterCloseJournalEntry> entry() const {
        return journal->storedValue<PasswordAfterCloseJournalEntry>(passwordAfterCloseModuleID);
    }

    struct Scheduled {
        double at;
        std::shared_ptr<FakeTimer> timer;
        std::function<void()> work;
    };

    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<ArmableHost> host = std::make_shared<ArmableHost>(false);
    std::shared_ptr<FakeTouchIDHelper> helper;
    std::vector<Scheduled> timers;
    double clock = 0;
    int lockRequests = 0;
    bool lockSends = true;
    bool locked = false;
    bool display = false;
    std::optional<bool> lidClosed = true;
    std::vector<std::string> lines;
};

TEST(PasswordAfterCloseJournalEntry, AbsentKeysReadAsFalse) {
    // The braces give systemWide first and applied second. An entry of {true, false} is therefore
    // system-wide with the turn-off not confirmed, and {true, true} is one that was confirmed.
    EXPECT_EQ(nlohmann::json::parse(R"({"applied": true})").get<PasswordAfterCloseJournalEntry>(),
              (PasswordAfterCloseJournalEntry{false, true}));
    EXPECT_EQ(nlohmann::json::parse("{}").get<PasswordAfterCloseJournalEntry>(), (PasswordAfterCloseJournalEntry{false, false}));
    // nlohmann::json sorts object keys, which puts applied before systemWide in the text.
    EXPECT_EQ(nlohmann::json(PasswordAfterCloseJournalEntry{true, false}).dump(), R"({"applied":false,"systemWide":true})");
}

TEST(PasswordAfterCloseResults, TextsAndWhatSettlesAHandBack) {
    EXPECT_EQ(passwordAfterCloseResultText(std::nullopt), "no reply from the helper");
    EXPECT_EQ(passwordAfterCloseResultText(R::refused), "system Touch ID setting refused by macOS");
    EXPECT_EQ(passwordAfterCloseResultText(R::keptUserChange), "keptUserChange");
    for (R r : {R::alreadyAtTarget, R::restored, R::nothingToRestore, R::keptUserChange, R::unsupported})
        EXPECT_TRUE(passwordAfterCloseHandBackSettled(r)) << caseName(r);
    // A refusal does not settle a hand-back, although a refused turn-off leaves nothing owed. The
    // same result is judged differently for the two requests.
    for (R r : {R::engaged, R::failed, R::invalidRequest, R::refused}) EXPECT_FALSE(passwordAfterCloseHandBackSettled(r)) << caseName(r);
    EXPECT_FALSE(passwordAfterCloseHandBackSettled(std::nullopt));
}

TEST_F(PasswordAfterCloseTest, AnUnarmedCloseTurnsTouchIDOffLocksAndHandsBackAfterTheUnlock) {
    auto runtime = started();
    EXPECT_TRUE(helper->holding);
    EXPECT_EQ(helper->requireCalls, 1);
    EXPECT_TRUE(logged("password after close: helper connection held while on"));

    // The arguments are closed, armed and external display, in the order the table tests use.
    runtime->lidChanged(true, false, false);
    ASSERT_EQ(helper->sent, std::vector<Req>{Req::turnOff});
    // An entry that exists before the request lets the next launch hand back even if this run ends
    // before a reply comes.
    EXPECT_EQ(entry(), (PasswordAfterCloseJournalEntry{true, false})) << "written before the request";
    // The lock waits for the answer, so Touch ID is already off when the screen locks.
    EXPECT_EQ(lockRequests, 0);
    helper->answer(R::engaged);
    EXPECT_EQ(entry(), (PasswordAfterCloseJournalEntry{true, true}));
    EXPECT_TRUE(logged("password after close: Touch ID for unlock turned off for this Mac"));
    EXPECT_TRUE(logged("password after close: unarmed close (close); asking for the lock"));
    EXPECT_EQ(lockRequests, 1);
    EXPECT_TRUE(runtime->wantsScreenLockEvents());
    // Goes past the one-second fallback, which would have raised the count to 2 had it stayed
    // scheduled.
    advance(2);
    EXPECT_EQ(lockRequests, 1) << "the fallback was dropped";

    locked = true;
    runtime->screenLockChanged(true);
    runtime->lidChanged(false, false, false);
    // Opening the lid is not enough while the screen is locked: a hand-back now would bring Touch
    // ID back for the very unlock that should need the password.
    EXPECT_EQ(helper->sent.size(), 1u) << "still locked at open";
    locked = false;
    runtime->screenLockChanged(false);
    // The confirmed turn-off selects restoreApplied; an unconfirmed one is handed back with
    // restore.
    ASSERT_EQ(helper->sent.back(), Req::restoreApplied);
    helper->answer(R::restored);
    EXPECT_TRUE(logged("password after close: Touch ID for unlock back on for this Mac (unlocked (screen lock poll))"));
    EXPECT_FALSE(entry());
    EXPECT_FALSE(runtime->wantsScreenLockEvents());
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
}

TEST_F(PasswordAfterCloseTest, TheLockWaitsAtMostASecondForTheTurnOff) {
    auto runtime = started();
    runtime->lidChanged(true, false, false);
    // No answer has come, so the lock is asked by the fallback, due at exactly 1.0.
    advance(1.0);
    EXPECT_EQ(lockRequests, 1);
    EXPECT_TRUE(logged("password after close: unarmed close (Touch ID step still running); asking for the lock"));
    helper->answer(R::engaged);
    EXPECT_EQ(lockRequests, 1) << "asked once per close";

    // A close while the hand-back is owed asks at once; a failed send is logged.
    lockSends = false;
    // The screen was not reported locked in this run, and this opening sends no hand-back. The
    // next close finds Touch ID still off and has no reply to wait for.
    runtime->lidChanged(false, false, false);
    runtime->lidChanged(true, false, false);
    EXPECT_EQ(lockRequests, 2);
    EXPECT_TRUE(logged("password after close: unarmed close (Touch ID already off); asking for the lock"));
    EXPECT_TRUE(logged("password after close: lock request FAILED"));
    EXPECT_EQ(helper->sent.size(), 1u) << "Touch ID is already off";

    // Going to sleep asks at once.
    SetUp();
    auto second = started();
    second->lidChanged(true, false, false);
    // The turn-off is unanswered and no time has passed, so neither the reply nor the fallback can
    // have caused this request.
    second->willSleep(true, false, false);
    EXPECT_TRUE(logged("password after close: unarmed close (going to sleep); asking for the lock"));
}

TEST_F(PasswordAfterCloseTest, ClosesThatDoNotAskForTheLock) {
    struct Case {
        const char* name;
        bool armed;
        bool usualDelay;
        bool display;
        bool withDisplay;
        bool turnsOff;
    };
    // An armed close and the usual delay both leave out the lock but still turn Touch ID off. A
    // display without the setting stops both. The last row is armed, so it shows only that the
    // setting lets the turn-off through.
    const Case cases[] = {
        {"armed", true, false, false, false, true},
        {"usual delay", false, true, false, false, true},
        {"external display", false, false, true, false, false},
        {"external display allowed", true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        lines.clear();
        lockRequests = 0;
        defaults->set(PasswordAfterCloseRuntime::usualDelayKey, c.usualDelay);
        defaults->set(PasswordAfterCloseRuntime::withExternalDisplayKey, c.withDisplay);
        auto runtime = started();
        runtime->lidChanged(true, c.armed, c.display);
        EXPECT_EQ(helper->sent.size(), c.turnsOff ? 1u : 0u);
        if (c.turnsOff) helper->answer(R::engaged);
        // Two seconds cover the fallback as well, so a lock asked late would be counted.
        advance(2);
        EXPECT_EQ(lockRequests, 0);
        // Checks both ways: the line must be there when nothing was turned off and must be absent
        // otherwise. That is why lines is cleared for each row.
        EXPECT_EQ(logged("password after close: close with an external display; nothing changed"), !c.turnsOff);
        defaults->removeObject(PasswordAfterCloseRuntime::usualDelayKey.name);
        defaults->removeObject(PasswordAfterCloseRuntime::withExternalDisplayKey.name);
    }
}

TEST_F(PasswordAfterCloseTest, TurnOffRepliesDecideWhetherAHandBackIsOwed) {
    struct Case {
        std::optional<R> reply;
        const char* says;
        bool owed;
    };
    // A reply that rules out a change drops the entry. A failure or no reply leaves open whether
    // Touch ID was turned off, so the hand-back stays owed.
    const Case cases[] = {
        {R::alreadyAtTarget, "password after close: Touch ID for unlock already off for this Mac; nothing changed", false},
        {R::unsupported, "password after close: no Touch ID unlock setting on this Mac; nothing changed", false},
        {R::refused, "password after close: system Touch ID setting refused by macOS; Touch ID left on, nothing owed", false},
        {R::invalidRequest, "password after close: helper replied invalidRequest to the turn-off; nothing changed", false},
        {R::failed, "password after close: turning Touch ID for unlock off not confirmed (failed); hand-back owed", true},
        {std::nullopt, "password after close: turning Touch ID for unlock off not confirmed (no reply from the helper); hand-back owed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        SetUp();
        lines.clear();
        lockRequests = 0;
        auto runtime = started();
        runtime->lidChanged(true, false, false);
        helper->answer(c.reply);
        EXPECT_TRUE(logged(c.says));
        EXPECT_EQ(lockRequests, 1) << "the lock is asked either way";
        EXPECT_EQ(runtime->policy.owesRestore, c.owed);
        EXPECT_EQ(entry().has_value(), c.owed);
        // Lock, unlock: only an owed hand-back is asked, with `restore`.
        runtime->screenLockChanged(true);
        runtime->screenLockChanged(false);
        EXPECT_EQ(helper->sent.size(), c.owed ? 2u : 1u);
        if (c.owed) {
            // The turn-off was not confirmed, so the entry still has applied false and the request
            // is restore.
            EXPECT_EQ(helper->sent.back(), Req::restore);
        }
    }
}

TEST_F(PasswordAfterCloseTest, AnUnsettledHandBackRetriesSixTimesThenWaitsForATrigger) {
    auto runtime = turnedOff();
    runtime->screenLockChanged(true);
    runtime->screenLockChanged(false);
    helper->answer(R::failed);
    EXPECT_TRUE(logged("password after close: Touch ID hand-back not settled (unlocked (screen lock poll)): failed"));
    // Each unsettled answer schedules the next delay, and the six add up to 1125 seconds. The
    // sixth retry's answer schedules no further one.
    for (int delay : {15, 30, 60, 120, 300, 600}) {
        SCOPED_TRACE(delay);
        EXPECT_TRUE(logged("password after close: asking for the hand-back again in " + std::to_string(delay) + " s"));
        const size_t before = helper->sent.size();
        // One second short of the delay nothing may be sent, and the next second must send exactly
        // one request. Together they pin the delay.
        advance(delay - 1);
        EXPECT_EQ(helper->sent.size(), before);
        advance(1);
        ASSERT_EQ(helper->sent.size(), before + 1);
        helper->answer(std::nullopt);
    }
    EXPECT_TRUE(logged("password after close: hand-back still not settled; asked again at the next unlock, lid open, wake or launch"));
    advance(3600);
    const size_t before = helper->sent.size();
    // Opening the lid with the screen unlocked is one of the triggers named in the log line, and
    // it works after the retries have run out.
    runtime->lidChanged(false, false, false);
    ASSERT_EQ(helper->sent.size(), before + 1);
    // A change made by the user settles the hand-back, so the entry goes without Touch ID being
    // turned on.
    helper->answer(R::keptUserChange);
    EXPECT_TRUE(logged("password after close: Touch ID for unlock changed since (lid open); left as it is"));
    EXPECT_FALSE(entry());
}

TEST_F(PasswordAfterCloseTest, QuitHandsBackAndLeavesAnUnsettledOneToTheNextLaunch) {
    auto runtime = turnedOff();
    runtime->appWillQuit();
    ASSERT_EQ(helper->waited.size(), 1u);
    // Quitting uses the blocking request, because a queued reply might come after the process has
    // ended. The timeout of 1.5 seconds limits how long the quit is held up.
    EXPECT_EQ(helper->waited[0], std::make_pair(Req::restoreApplied, 1.5));
    EXPECT_TRUE(logged("password after close: Touch ID hand-back at quit settled (restored)"));
    EXPECT_FALSE(entry());

    SetUp();
    helper->quitAnswer = std::nullopt;
    auto second = turnedOff();
    second->appWillQuit();
    EXPECT_TRUE(logged("password after close: Touch ID hand-back at quit not settled (no reply from the helper); retried at the next launch"));
    EXPECT_EQ(entry(), (PasswordAfterCloseJournalEntry{true, true}));

    // The next launch replays it.
    lines.clear();
    // A new journal on the same preferences stands for the next launch. The snapshot has to be
    // taken before the runtime starts, so that the replay finds what the last run left.
    journal = RestoreJournal::make(defaults);
    journal->snapshotLastRun();
    // A new helper starts with an empty list, so the request below can only come from the launch.
    helper = std::make_shared<FakeTouchIDHelper>();
    auto next = started();
    ASSERT_EQ(helper->sent, std::vector<Req>{Req::restoreApplied});
    helper->answer(R::restored);
    EXPECT_TRUE(logged("password after close: Touch ID for unlock back on for this Mac (after an unfinished run)"));
    EXPECT_FALSE(entry());
    EXPECT_FALSE(next->policy.owesRestore);
}

TEST_F(PasswordAfterCloseTest, LaunchReplayOfAnUnsettledOrPerUserEntry) {
    // Recorded by hand as a run that ended between writing the entry and getting the reply.
    journal->record(passwordAfterCloseModuleID, PasswordAfterCloseJournalEntry{true, false});
    journal->snapshotLastRun();
    auto runtime = started();
    ASSERT_EQ(helper->sent, std::vector<Req>{Req::restore});
    helper->answer(R::failed);
    EXPECT_TRUE(logged("password after close: launch hand-back not settled: failed"));
    EXPECT_TRUE(runtime->policy.owesRestore);
    EXPECT_TRUE(entry());
    // An unsettled replay joins the same retry steps, the first of which is 15 seconds.
    advance(15);
    ASSERT_EQ(helper->sent.size(), 2u);
    helper->answer(R::nothingToRestore);
    EXPECT_TRUE(logged("password after close: nothing of Quillmoor's to hand back (retry)"));
    EXPECT_FALSE(entry());

    SetUp();
    lines.clear();
    // Without the systemWide key the entry reads as false there. It is dropped at launch with a
    // log line, and the helper is not asked.
    journal->recordPayload(passwordAfterCloseModuleID, R"({"applied":true})");
    journal->snapshotLastRun();
    started();
    EXPECT_TRUE(helper->sent.empty());
    EXPECT_TRUE(logged("password after close: dropped an entry from the per-user build (if Touch ID unlock is off, turn it on in "
                       "System Settings, Touch ID & Password)"));
    EXPECT_FALSE(entry());
}

TEST_F(PasswordAfterCloseTest, AHelperAwayAtTheCloseTurnsTouchIDOffLateWhileTheCloseStands) {
    helper->status = HelperRegistrationStatus::requiresApproval;
    auto runtime = started();
    runtime->lidChanged(true, false, false);
    EXPECT_TRUE(helper->sent.empty());
    EXPECT_TRUE(runtime->turnOffSkipped);
    EXPECT_FALSE(entry());
    // With no request to wait for, the lock is asked at once.
    EXPECT_EQ(lockRequests, 1);
    // Set without an event. When the helper comes back, the runtime has to read the lid and the
    // lock as they are now.
    locked = true;
    helper->status = HelperRegistrationStatus::enabled;
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("password after close: helper back with the lid still closed and locked; turning Touch ID off now"));
    ASSERT_EQ(helper->sent, std::vector<Req>{Req::turnOff});
    // Unlocked before it finished: handed back at once.
    locked = false;
    helper->answer(R::engaged);
    ASSERT_EQ(helper->sent.size(), 2u);
    EXPECT_EQ(helper->sent.back(), Req::restoreApplied);
    helper->answer(R::restored);
    EXPECT_TRUE(logged("password after close: Touch ID for unlock back on for this Mac (unlocked before the late turn-off finished)"));
}

TEST_F(PasswordAfterCloseTest, AHelperBackAfterTheCloseNoLongerStandsLeavesTouchIDOn) {
    helper->status = HelperRegistrationStatus::notRegistered;
    auto runtime = started();
    runtime->lidChanged(true, false, false);
    // No lid event is sent either, so the reading at the helper's return decides.
    lidClosed = false;
    helper->status = HelperRegistrationStatus::enabled;
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("password after close: helper back, but the close that found it away no longer stands (lid not read closed); Touch ID left on"));
    EXPECT_TRUE(helper->sent.empty());

    // Back before the lock: the turn-off waits for the lock.
    helper->status = HelperRegistrationStatus::notRegistered;
    lidClosed = true;
    runtime->lidChanged(true, false, false);
    helper->status = HelperRegistrationStatus::enabled;
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("password after close: helper back before the close's lock took effect; Touch ID turns off at the lock"));
    // The lid is closed but the screen was still unlocked when the helper returned. The turn-off
    // is sent only with the lock event, and it is the first request of the whole test.
    locked = true;
    runtime->screenLockChanged(true);
    EXPECT_EQ(helper->sent, std::vector<Req>{Req::turnOff});
}

TEST_F(PasswordAfterCloseTest, TurningTheModuleOffHandsBackAndReleasesTheHelper) {
    auto runtime = turnedOff();
    defaults->set(PasswordAfterCloseRuntime::enabledKey, false);
    runtime->settingsChanged();
    ASSERT_EQ(helper->sent.back(), Req::restoreApplied);
    // The hold ends with the setting, before the hand-back is answered.
    EXPECT_FALSE(helper->holding);
    helper->answer(R::restored);
    EXPECT_TRUE(logged("password after close: Touch ID for unlock back on for this Mac (module turned off)"));
    EXPECT_EQ(helper->releaseCalls, 1);
    EXPECT_TRUE(logged("password after close: helper connection released"));

    // Turned off while the turn-off is in flight: handed back once it lands.
    SetUp();
    auto second = started();
    // An armed close, so the turn-off is on its way and no lock is involved.
    second->lidChanged(true, true, false);
    defaults->set(PasswordAfterCloseRuntime::enabledKey, false);
    second->settingsChanged();
    // A hand-back cannot go out while the turn-off is unanswered, so the wish is remembered and
    // carried out by the engaged reply below.
    EXPECT_TRUE(second->policy.restoreWhenIdle);
    helper->answer(R::engaged);
    ASSERT_EQ(helper->sent.back(), Req::restoreApplied);
}

}  // namespace
