/*
 * Tests the feature in three layers: the policy, which decides from connection, lid, power and
 * time whether to hold; the settings readers, which limit stored values; and the runtime, which
 * joins both to timers, readings and the host. The policy tests pass in world and time by hand, so
 * they need no clock. The runtime tests go in steps: start, let the poll timer act, answer the
 * reading it queued, then look at the host, the log lines and the live timers. A reading stays
 * open until the test answers it, so other events can be placed between request and answer.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnected.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"

#include <gtest/gtest.h>

namespace {

using Preferences::Value;
using World = AwakeWhileConnectedWorld;
namespace Settings = AwakeWhileConnectedSettings;

// The fields are, in order, module on, on battery, lid open and member, so this world is switched
// on and on mains power. An empty lidOpen means the lid could not be read.
World plugged(std::optional<bool> lidOpen, bool member = false) { return {true, false, lidOpen, member}; }

// One policy object runs through all the steps, so each row depends on the state left by the rows
// before it. An open lid is needed to ask for a session, but not to keep one: as a member, the
// policy holds with the lid closed.
TEST(AwakeWhileConnectedPolicy, AsksToArmOnlyWithTheLidOpenAndHoldsAsAMemberThroughTheLinger) {
    struct Step {
        const char* what;
        std::optional<bool> connected;  // none: recheck
        World world;
        double now;
        bool holds;
    };
    // The linger starts at 100 and lasts 600 seconds, so 699.9 still holds and 700 does not: the
    // end itself is outside. Repeated "not connected" observations in between must not move the
    // start.
    const std::vector<Step> steps = {
        {"connected with the lid closed", true, plugged(false), 0, false},
        {"the lid opens", std::nullopt, plugged(true), 1, true},
        {"an unreadable lid never asks", std::nullopt, plugged(std::nullopt), 2, false},
        {"armed: a member holds with the lid closed", true, plugged(false, true), 3, true},
        {"the last connection ends: the linger starts", false, plugged(false, true), 100, true},
        {"still within the linger", false, plugged(false, true), 699, true},
        {"a recheck within the linger", std::nullopt, plugged(false, true), 699.9, true},
        {"the linger is over", false, plugged(false, true), 700, false},
        {"not a member and nothing live", std::nullopt, plugged(true), 701, false},
    };
    AwakeWhileConnectedPolicy p;
    for (const auto& s : steps) {
        // observe brings a new reading, while recheck judges the changed world against the
        // connection remembered from the last one. That is why opening the lid at time 1 can hold
        // without a new reading.
        const bool holds = s.connected ? p.observe(*s.connected, s.world, s.now) : p.recheck(s.world, s.now);
        EXPECT_EQ(holds, s.holds) << s.what;
    }
    // Once the linger has run out its start is cleared, so a later disconnection can begin a fresh
    // one.
    EXPECT_FALSE(p.lingerStartedAt);
}

TEST(AwakeWhileConnectedPolicy, APauseLastsUntilTheConnectionEnds) {
    AwakeWhileConnectedPolicy p;
    EXPECT_TRUE(p.observe(true, plugged(true), 0));
    // The pause outranks a live connection in both observe and recheck. Only the reading without a
    // connection at time 3 lifts it, so the next connection at time 4 counts as new.
    p.paused = true;  // the user ended the session while connected
    EXPECT_FALSE(p.observe(true, plugged(true), 1));
    EXPECT_FALSE(p.recheck(plugged(true), 2));
    EXPECT_FALSE(p.observe(false, plugged(true), 3));
    EXPECT_FALSE(p.paused);
    EXPECT_TRUE(p.observe(true, plugged(true), 4));
}

TEST(AwakeWhileConnectedPolicy, BatteryOrAnOffModuleResetsEverything) {
    // The first world is on battery, the second has the module off. Both have an open lid and a
    // member, so neither of those can be the reason for letting go.
    for (const World& w : {World{true, true, true, true}, World{false, false, true, true}}) {
        AwakeWhileConnectedPolicy p;
        // Connecting and then disconnecting as a member gets a linger running, so that the reset
        // below has something to clear.
        p.observe(true, plugged(true, true), 0);
        p.observe(false, plugged(true, true), 1);
        ASSERT_TRUE(p.lingerStartedAt);
        p.paused = true;
        EXPECT_FALSE(p.recheck(w, 2));
        // The linger length of 600 is configuration and survives the reset; the connection, the
        // linger start and the pause are all dropped.
        EXPECT_EQ(p, (AwakeWhileConnectedPolicy{600, false, std::nullopt, false}));
        // A connection seen in such a world is not remembered either, so it cannot cause a hold by
        // itself once power or the module comes back.
        EXPECT_FALSE(p.observe(true, w, 3));
        EXPECT_FALSE(p.live);
    }
}

TEST(AwakeWhileConnectedSettings, ReadsLimitedValuesAndKinds) {
    TempHome home;
    auto d = Preferences::Defaults::forDomain("test.awc.settings");
    EXPECT_EQ(Settings::pollSeconds(*d), 15);
    EXPECT_EQ(Settings::lingerMinutes(*d), 10);
    EXPECT_EQ(Settings::kinds(*d), AwakeWhileConnectedKinds::sshOrScreenSharing);
    struct Case {
        Value poll, linger;
        long long pollRead, lingerRead;
    };
    // Polling is limited to 5 to 60 seconds and the linger to 1 to 60 minutes. Text that is no
    // number ends at the lower limit, not at the default: "abc" gives 5, not 15. Numeric text is
    // accepted, and 2.7 minutes is cut to 2.
    for (const auto& c : std::vector<Case>{{Value(2), Value(0), 5, 1},
                                           {Value(600), Value(61), 60, 60},
                                           {Value(30), Value(25), 30, 25},
                                           {Value("abc"), Value("x"), 5, 1},
                                           {Value("20"), Value(2.7), 20, 2}}) {
        d->set(Settings::pollSecondsKey.name, c.poll);
        d->set(Settings::lingerMinutesKey.name, c.linger);
        EXPECT_EQ(Settings::pollSeconds(*d), c.pollRead);
        EXPECT_EQ(Settings::lingerMinutes(*d), c.lingerRead);
    }
    // The match is exact, including letter case. An unknown word or a value of another type falls
    // back to the widest choice, so "SSH" counts both kinds.
    for (const auto& [raw, kinds] : std::vector<std::pair<Value, AwakeWhileConnectedKinds>>{
             {Value("ssh"), AwakeWhileConnectedKinds::ssh},
             {Value("screenSharing"), AwakeWhileConnectedKinds::screenSharing},
             {Value("SSH"), AwakeWhileConnectedKinds::sshOrScreenSharing},
             {Value(3), AwakeWhileConnectedKinds::sshOrScreenSharing}}) {
        d->set(Settings::kindsKey.name, raw);
        EXPECT_EQ(Settings::kinds(*d), kinds);
    }
}

TEST(AwakeWhileConnectedSettings, WhatCountsAsConnectedPerKind) {
    using K = AwakeWhileConnectedKinds;
    struct Case {
        std::optional<RemoteSessions> reading;
        bool either, ssh, screen;
    };
    // The counts are logins, ssh and screen sharing, in that order. A login counts as SSH even
    // without an ssh connection, and a failed reading counts as no connection for each kind.
    for (const auto& c : std::vector<Case>{{std::nullopt, false, false, false},
                                           {RemoteSessions{0, 0, 0}, false, false, false},
                                           {RemoteSessions{1, 0, 0}, true, true, false},
                                           {RemoteSessions{0, 1, 0}, true, true, false},
                                           {RemoteSessions{0, 0, 1}, true, false, true}}) {
        EXPECT_EQ(Settings::connected(K::sshOrScreenSharing, c.reading), c.either);
        EXPECT_EQ(Settings::connected(K::ssh, c.reading), c.ssh);
        EXPECT_EQ(Settings::connected(K::screenSharing, c.reading), c.screen);
    }
}

// The runtime over a fake world: readings are answered by the test, timers
// are records the test fires.
class AwcRuntime : public ::testing::Test {
protected:
    struct FakeTimer {
        double interval;
        bool repeats;
        std::function<void()> action;
        bool cancelled = false;
    };

    void SetUp() override {
        AwakeWhileConnectedRuntime::Environment env;
        // The callback is only stored here; answer() completes it later, which lets a test keep a
        // reading in flight.
        env.read = [this](std::function<void(AwakeWhileConnectedRuntime::Reading)> done) { pending.push_back(std::move(done)); };
        env.now = [this] { return now; };
        env.schedule = [this](double interval, bool repeats, std::function<void()> action) -> std::function<void()> {
            timers.push_back(std::make_shared<FakeTimer>(FakeTimer{interval, repeats, std::move(action)}));
            auto timer = timers.back();
            // The canceller shares ownership of the record, so it stays valid however the timers
            // vector grows, and the test can still see the cancelled timer.
            return [timer] { timer->cancelled = true; };
        };
        env.defaults = defaults;
        env.isReleased = [this] { return released; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.onBattery = [this] { return onBattery; };
        env.lidOpen = [this] { return lidOpen; };
        // The switch is set before the runtime is made, so the tests begin with the module on.
        defaults->set(Settings::enabledKey.name, Value(true));
        runtime = AwakeWhileConnectedRuntime::make(host, env);
    }
    void answer(std::optional<RemoteSessions> reading) {
        ASSERT_FALSE(pending.empty());
        // The callback is taken out of the queue before it runs, because finishing one reading may
        // request the next and so push to the same vector.
        auto done = pending.front();
        pending.erase(pending.begin());
        done(reading);
    }
    void set(const std::string& key, Value v) {
        defaults->set(key, std::move(v));
        // Running the loop delivers the settings change, so the runtime has reacted by the time
        // the test checks it.
        loop.runUntilIdle();
    }
    // Repeating timers are the polls and one-shot timers are the linger deadlines, so the flag
    // selects which of the two a test sees.
    std::vector<std::shared_ptr<FakeTimer>> live(bool repeats) const {
        std::vector<std::shared_ptr<FakeTimer>> out;
        for (auto& t : timers)
            if (!t->cancelled && t->repeats == repeats) out.push_back(t);
        return out;
    }
    // A one-shot timer that fires is spent.
    static void fire(const std::shared_ptr<FakeTimer>& t) {
        // Marked before the action runs, so a deadline scheduled by the action is not confused
        // with the one that just fired.
        if (!t->repeats) t->cancelled = true;
        t->action();
    }
    bool holds() const { return host->holds(SelfArmOwner{"awakeWhileConnected"}); }
    // Asking to hold does not by itself make the runtime a member in these tests. Inserting the
    // owner stands for the session having been armed, which the linger depends on.
    void arm() { host->members.insert(SelfArmOwner{"awakeWhileConnected"}); }
    // Takes the lines out, so the next expectation sees only what was logged since this call.
    std::vector<std::string> takeLines() { return std::exchange(lines, {}); }

    // Declared first, so it is in place before the defaults below are opened and is destroyed
    // after them.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.awc");
    std::shared_ptr<TriggerTestHost> host = std::make_shared<TriggerTestHost>();
    std::shared_ptr<AwakeWhileConnectedRuntime> runtime;
    std::vector<std::function<void(AwakeWhileConnectedRuntime::Reading)>> pending;
    std::vector<std::shared_ptr<FakeTimer>> timers;
    std::vector<std::string> lines;
    double now = 1000;
    bool released = true;
    bool onBattery = false;
    std::optional<bool> lidOpen = true;
    const RemoteSessions ssh{0, 1, 0};
    const RemoteSessions none{0, 0, 0};
};

TEST_F(AwcRuntime, AConnectionArmsAndItsEndHoldsForTheLingerThenLetsGo) {
    runtime->start(false);
    ASSERT_EQ(live(true).size(), 1u);
    EXPECT_EQ(live(true)[0]->interval, 15);
    answer(ssh);
    EXPECT_TRUE(holds());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: logins 0, ssh 1, screen sharing 0"}));
    arm();
    lidOpen = false;
    runtime->lidChanged(true, true, false);
    EXPECT_TRUE(holds());
    EXPECT_TRUE(pending.empty());  // closing the lid takes no reading

    live(true)[0]->action();
    // The clock moves before the answer, so the linger counts from 2000, when the disconnection
    // was read, and ends at 2600.
    now = 2000;
    answer(none);
    EXPECT_TRUE(holds());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: logins 0, ssh 0, screen sharing 0",
                                                     "awake while connected: last connection ended; holding for 10 min"}));
    ASSERT_EQ(live(false).size(), 1u);
    // The 600 seconds of linger plus half a second, so the timer fires when the linger is already
    // over, not just short of it.
    EXPECT_DOUBLE_EQ(live(false)[0]->interval, 600.5);
    live(true)[0]->action();
    now = 2300;
    answer(none);
    EXPECT_TRUE(takeLines().empty());  // the same reading and the same deadline

    now = 2600.5;
    // At 2600.5 the deadline takes one more reading, and its answer finds 600.5 seconds gone, so
    // the hold ends.
    fire(live(false)[0]);
    answer(none);
    EXPECT_FALSE(holds());
    EXPECT_TRUE(live(false).empty());
}

TEST_F(AwcRuntime, AReconnectionCancelsTheDeadlineQuietlyAndALaterEndLogsAgain) {
    arm();
    runtime->start(true);
    answer(ssh);
    live(true)[0]->action();
    answer(none);
    takeLines();
    ASSERT_EQ(live(false).size(), 1u);
    // Reconnecting 300 seconds into the linger drops the deadline; the only line logged is the
    // changed reading.
    now += 300;
    live(true)[0]->action();
    answer(ssh);
    EXPECT_TRUE(live(false).empty());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: logins 0, ssh 1, screen sharing 0"}));
    live(true)[0]->action();
    answer(none);
    EXPECT_EQ(takeLines().back(), "awake while connected: last connection ended; holding for 10 min");

    // A new linger length re-schedules the deadline and says so.
    set(Settings::lingerMinutesKey.name, Value(3));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: last connection ended; holding for 3 min"}));
    ASSERT_EQ(live(false).size(), 1u);
    // The clock has not moved since the disconnection, so the full new linger remains: 3 times 60
    // plus the half second.
    EXPECT_DOUBLE_EQ(live(false)[0]->interval, 180.5);
}

TEST_F(AwcRuntime, UnpluggingEndsTheHoldAtOnceAndStopsPolling) {
    arm();
    runtime->start(true);
    answer(ssh);
    EXPECT_TRUE(holds());
    onBattery = true;
    // The runtime asks the environment about power, so onBattery is changed before each of these
    // calls.
    runtime->powerChanged(true, 50);
    EXPECT_FALSE(holds());
    EXPECT_TRUE(live(true).empty());
    EXPECT_TRUE(pending.empty());
    EXPECT_FALSE(runtime->policy.live);
    onBattery = false;
    runtime->powerChanged(false, 50);
    EXPECT_EQ(live(true).size(), 1u);
    // Returning to mains power takes a reading at once instead of waiting for the first poll.
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(AwcRuntime, AfterTheUserDisarmsTheSameConnectionDoesNotArmAgain) {
    runtime->start(false);
    answer(ssh);
    arm();
    // The user's disarming is played in two parts: the membership goes first, then the runtime is
    // told why the session ended.
    host->members.clear();
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    EXPECT_FALSE(holds());
    // Opening the lid takes a new reading. It finds the same connection, and the pause must
    // outlast it.
    runtime->lidChanged(false, false, false);
    answer(ssh);
    EXPECT_FALSE(holds());
    live(true)[0]->action();
    // With no membership there is no linger, and this reading ends the pause, so the connection
    // after it holds again.
    answer(none);
    live(true)[0]->action();
    answer(ssh);
    EXPECT_TRUE(holds());
}

TEST_F(AwcRuntime, PollsDuringAReadingCollapseIntoOneCatchUp) {
    runtime->start(false);
    ASSERT_EQ(pending.size(), 1u);
    // Three polls while a reading is open leave one note that another is due. The first answer
    // starts that one reading, and the second answer starts none.
    for (int i = 0; i < 3; ++i) live(true)[0]->action();
    EXPECT_EQ(pending.size(), 1u);
    answer(ssh);
    EXPECT_EQ(pending.size(), 1u);
    answer(ssh);
    EXPECT_TRUE(pending.empty());
}

TEST_F(AwcRuntime, FailedAndRepeatedReadingsAreLoggedOnlyWhenTheyChange) {
    runtime->start(false);
    answer(std::nullopt);
    for (int i = 0; i < 3; ++i) {
        live(true)[0]->action();
        // The four readings are failed, failed, ssh, ssh, so two lines are expected, one for each
        // change.
        answer(i == 0 ? std::nullopt : std::optional<RemoteSessions>(ssh));
    }
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: detector reading FAILED; counting no connection",
                                                     "awake while connected: logins 0, ssh 1, screen sharing 0"}));
}

TEST_F(AwcRuntime, ThePollTimerIsRebuiltOnlyWhenTheIntervalChanges) {
    runtime->start(false);
    set("somethingElse", Value(1));
    set(Settings::lingerMinutesKey.name, Value(20));
    // Cancelled timers stay in this list, so a size of 1 shows that neither setting rebuilt the
    // poll timer, not merely that one is live.
    EXPECT_EQ(timers.size(), 1u);
    set(Settings::pollSecondsKey.name, Value(30));
    ASSERT_EQ(live(true).size(), 1u);
    EXPECT_EQ(live(true)[0]->interval, 30);
    EXPECT_EQ(timers.size(), 2u);
    set(Settings::pollSecondsKey.name, Value(2));
    EXPECT_EQ(live(true)[0]->interval, 5);
}

TEST_F(AwcRuntime, TurningOffDropsLateReadingsAndTurningOnReadsAtOnce) {
    runtime->start(false);
    takeLines();
    set(Settings::enabledKey.name, Value(false));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: module off"}));
    EXPECT_TRUE(live(true).empty());
    // The runtime is off when this answer arrives, so it must neither hold, log nor record a
    // connection.
    answer(ssh);  // the reading that was in flight
    EXPECT_FALSE(holds());
    EXPECT_FALSE(runtime->policy.live);
    EXPECT_TRUE(takeLines().empty());
    set(Settings::enabledKey.name, Value(true));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"awake while connected: module on"}));
    EXPECT_EQ(pending.size(), 1u);
    answer(ssh);
    EXPECT_TRUE(holds());

    // Not released: off whatever the switch says, at its next settings change.
    released = false;
    set(Settings::lingerMinutesKey.name, Value(11));
    EXPECT_FALSE(holds());
    EXPECT_EQ(takeLines().back(), "awake while connected: module off");
}

TEST_F(AwcRuntime, TheKindsSettingDecidesWhatCounts) {
    set(Settings::kindsKey.name, Value("screenSharing"));
    runtime->start(false);
    // One login counts as SSH, so it is ignored when only screen sharing is chosen.
    answer(RemoteSessions{1, 0, 0});
    EXPECT_FALSE(holds());
    live(true)[0]->action();
    answer(RemoteSessions{0, 0, 1});
    EXPECT_TRUE(holds());
}

TEST_F(AwcRuntime, NothingHappensBeforeStartOrAfterQuit) {
    runtime->poll();
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(timers.empty());
    runtime->start(false);
    runtime->appWillQuit();
    EXPECT_TRUE(live(true).empty());
    std::weak_ptr<AwakeWhileConnectedRuntime> weak = runtime;
    runtime.reset();
    // The reading requested by start is still queued here, so this also shows that a waiting
    // callback does not keep the runtime alive.
    EXPECT_TRUE(weak.expired());
    answer(ssh);  // a reading for a runtime that is gone
}

}  // namespace
