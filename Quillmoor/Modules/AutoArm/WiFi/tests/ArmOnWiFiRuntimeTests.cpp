/*
 * Drives the Wi-Fi arming trigger against a fake environment and a test loop whose clock the tests
 * advance, so polls, grace periods and sleeps take no real time. Inputs go in through the stored
 * settings, `current` and `granted`; results are read from the host's conditions, the log lines
 * and the counters. Settings and the first network are put in place before start(), and later
 * network changes are pushed through the callback that the runtime handed to `watch`. Whether the
 * trigger is a member of a running session is set by hand on the host, because that decides if a
 * lost network is bridged or ends the hold at once.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiRuntime.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WiFiRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        host = std::make_shared<TriggerTestHost>();
    }

    void start() {
        ArmOnWiFiRuntime::Environment env;
        env.currentNetwork = [this] { return current; };
        // Counting the calls gives the tests a measure of evaluations: an unchanged count means
        // that the runtime did not look again.
        env.locationGranted = [this] {
            ++locationQueries;
            return granted;
        };
        // Keeps the runtime's callback so that networkChanges can fire it. Cancelling clears it,
        // so a push after the watcher has stopped fails the assertion there instead of reaching a
        // stopped runtime.
        env.watch = [this](std::function<void()> onChange) -> ArmOnWiFiRuntime::Cancel {
            ++watchersStarted;
            wifiEvent = onChange;
            return [this] {
                ++watchersStopped;
                wifiEvent = nullptr;
            };
        };
        env.now = [] { return double(Time::continuousNanos()) / 1e9; };
        // Repeating timers are left out of `oneShots`, so the poll does not show up in
        // pendingOneShots(). The returned closure shares ownership of the timer and keeps it alive
        // while the runtime holds on to it.
        env.schedule = [this](bool repeats, double interval, std::function<void()> action) -> ArmOnWiFiRuntime::Cancel {
            if (repeats) {
                auto timer = std::make_shared<Dispatch::Timer>(Dispatch::Timer::repeating(Dispatch::Queue::main(), interval, action));
                return [timer] { timer->cancel(); };
            }
            // One flag shared by the list, the timer's action and the cancel closure: firing and
            // cancelling both set it to false.
            auto pending = std::make_shared<bool>(true);
            oneShots.push_back(pending);
            auto timer = std::make_shared<Dispatch::Timer>(Dispatch::Timer::once(Dispatch::Queue::main(), interval, [pending, action] {
                *pending = false;
                // The flag is cleared before the action runs, so a count taken inside the action
                // no longer includes this timer.
                action();
            }));
            return [timer, pending] {
                *pending = false;
                timer->cancel();
            };
        };
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        runtime = ArmOnWiFiRuntime::make(host, env);
        runtime->start(false);
        // Delivers what start() queued, so that a test can check the first evaluation directly
        // after this helper.
        loop.runUntilIdle();
    }

    void configure(const std::string& network = "Home") {
        defaults->set(ArmOnWiFiRuntime::enabledKey, true);
        defaults->set(ArmOnWiFiRuntime::networkKey, network);
    }

    // On the network, armed by this trigger.
    void holdAsMember() {
        configure();
        current = "Home";
        start();
        // A fatal failure here leaves this helper but not the calling test, which then goes on
        // without a member.
        ASSERT_TRUE(holds());
        // The host is made to look armed by this trigger before sessionStarted, so that the
        // runtime finds itself among the members from that call on.
        host->enabled = true;
        host->members = {SelfArmOwner{"armOnWifi"}};
        runtime->sessionStarted(ArmSessionMode::persistent);
    }

    // The callback carries no network name, so `current` has to be set before it fires. Passing
    // std::nullopt stands for a lost connection, another name for a move to a different network.
    void networkChanges(std::optional<std::string> network) {
        current = std::move(network);
        ASSERT_TRUE(wifiEvent);
        wifiEvent();
    }

    bool holds() const { return host->holds(SelfArmOwner{"armOnWifi"}); }
    size_t count(const std::string& line) const { return size_t(std::count(lines.begin(), lines.end(), line)); }
    // One-shot timers (the grace) neither fired nor cancelled.
    size_t pendingOneShots() const {
        // Entries stay in the list after their timer is done, so the flags are counted and not the
        // list's size: one grace started and then cancelled leaves one entry and a count of 0.
        return size_t(std::count_if(oneShots.begin(), oneShots.end(), [](const auto& p) { return *p; }));
    }

    // Declared first, so it is constructed before the loop and destroyed after the members below
    // it.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<TriggerTestHost> host;
    std::shared_ptr<ArmOnWiFiRuntime> runtime;
    std::optional<std::string> current;
    bool granted = true;
    int locationQueries = 0;
    int watchersStarted = 0;
    int watchersStopped = 0;
    std::function<void()> wifiEvent;
    std::vector<std::string> lines;
    std::vector<std::shared_ptr<bool>> oneShots;
};

TEST_F(WiFiRuntime, OffOrWithoutANetworkTouchesNothing) {
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("Home"));
    start();
    EXPECT_EQ(watchersStarted, 0);
    EXPECT_EQ(locationQueries, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"arm on wifi: module off"});
    defaults->set(ArmOnWiFiRuntime::enabledKey, true);
    // For a moment the module is on with "Home" still stored. Expecting no watcher relies on the
    // changes being handled in the loop run below, after both writes; the two spaces then count as
    // no network.
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("  "));
    loop.runUntilIdle();
    EXPECT_EQ(watchersStarted, 0);
    EXPECT_EQ(count("arm on wifi: no network chosen"), 1u);
}

TEST_F(WiFiRuntime, JoiningAndLeavingTheChosenNetwork) {
    configure();
    start();
    EXPECT_EQ(watchersStarted, 1);
    EXPECT_FALSE(holds());
    networkChanges("Home");
    ASSERT_TRUE(holds());
    EXPECT_EQ(host->condition(SelfArmOwner{"armOnWifi"})->item, std::optional<std::string>("Home"));
    EXPECT_EQ(count("arm on wifi: on the chosen network"), 1u);
    networkChanges("Office");
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on wifi: not on the chosen network"), 2u);  // first at launch, then on leaving
}

TEST_F(WiFiRuntime, LocationDeniedIsLoggedOnceAndAGrantIsPickedUpByThePoll) {
    configure();
    current = "Home";
    granted = false;
    start();
    EXPECT_EQ(lines, std::vector<std::string>{"arm on wifi: no Location Services access"});
    // The watcher starts even without access. Later no network event is sent, so the hold at the
    // end can come only from the 30-second poll: the first advance passes the tick at 30 s, the
    // second the one at 60 s.
    EXPECT_EQ(watchersStarted, 1);
    loop.advance(30.1);
    EXPECT_EQ(count("arm on wifi: no Location Services access"), 1u);
    granted = true;
    loop.advance(30);
    EXPECT_TRUE(holds());
}

TEST_F(WiFiRuntime, AMemberBridgesAShortDrop) {
    holdAsMember();
    networkChanges(std::nullopt);
    EXPECT_TRUE(holds());
    EXPECT_EQ(count("arm on wifi: no Wi-Fi network; holding for 1 min"), 1u);
    EXPECT_EQ(pendingOneShots(), 1u);
    // Half of the one-minute grace. Coming back within it cancels the timer and logs nothing, so
    // the grace message stays the last line.
    loop.advance(30);
    networkChanges("Home");
    EXPECT_TRUE(holds());
    EXPECT_EQ(lines.back(), "arm on wifi: no Wi-Fi network; holding for 1 min");
    EXPECT_EQ(pendingOneShots(), 0u) << "the grace timer is cancelled";
}

TEST_F(WiFiRuntime, ALongDropEndsWhenTheGraceTimerFires) {
    holdAsMember();
    loop.advance(10);  // off the 30-second poll's grid
    networkChanges(std::nullopt);
    // The drop is at 10 s, so the two checks fall at 70.4 and 70.6 s, between the polls at 60 and
    // 90 s. The release must therefore come from the grace timer, slightly more than a minute
    // after the drop.
    loop.advance(60.4);
    EXPECT_TRUE(holds());
    loop.advance(0.2);
    EXPECT_FALSE(holds());
    EXPECT_EQ(lines.back(), "arm on wifi: not on the chosen network");
}

TEST_F(WiFiRuntime, ADropEndsAtOnceWhenItDoesNotMatter) {
    configure();
    current = "Home";
    start();
    ASSERT_TRUE(holds());  // neither a member nor perhaps paused
    networkChanges(std::nullopt);
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on wifi: no Wi-Fi network; holding for 1 min"), 0u);
}

TEST_F(WiFiRuntime, SleepDuringAGraceRestartsItAtTheWake) {
    holdAsMember();
    networkChanges(std::nullopt);
    runtime->willSleep(true, true, false);
    // Ten minutes asleep exceed the one-minute grace, so a grace that kept running would be over
    // at the wake. A new one starts there and has ended 60.6 s later.
    loop.sleep(600);
    runtime->didWake(true);
    EXPECT_TRUE(holds()) << "the grace restarted at the wake";
    loop.advance(60.6);
    EXPECT_FALSE(holds());
}

TEST_F(WiFiRuntime, ANonMemberLetsGoForTheSleep) {
    configure();
    current = "Home";
    start();
    ASSERT_TRUE(holds());
    runtime->willSleep(true, false, false);
    EXPECT_FALSE(holds());
    EXPECT_EQ(lines.back(), "arm on wifi: released for the sleep");
    // No network event is sent: the wake alone makes the runtime look again and find "Home".
    runtime->didWake(true);
    EXPECT_TRUE(holds());
}

TEST_F(WiFiRuntime, AfterAUserDisarmShortDropsStillDoNotCountAsLeaving) {
    holdAsMember();
    host->enabled = false;
    host->members.clear();
    // Ending by the user's hand leaves the trigger paused while its condition lasts. A short drop
    // must not end that condition, or rejoining would count as a new arrival and arm the Mac
    // against the user's wish.
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    networkChanges(std::nullopt);
    EXPECT_TRUE(holds()) << "bridged as for a member";
    loop.advance(30);
    networkChanges("Home");
    EXPECT_TRUE(holds());
    // Another network: the condition ends, and the pause with it, so a
    // later drop is no longer bridged.
    networkChanges("Office");
    EXPECT_FALSE(holds());
    networkChanges("Home");
    ASSERT_TRUE(holds());
    networkChanges(std::nullopt);
    EXPECT_FALSE(holds());
}

TEST_F(WiFiRuntime, AfterAnUnplugADropEndsAtOnce) {
    holdAsMember();
    host->enabled = false;
    host->members.clear();
    // Unlike a disarm by the user, this end leaves no pause to protect: the hold stays while the
    // network is there, but a drop is not bridged.
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::unplugged));
    EXPECT_TRUE(holds());
    networkChanges(std::nullopt);
    EXPECT_FALSE(holds());
}

TEST_F(WiFiRuntime, UnchangedSettingsCauseNoEvaluation) {
    configure();
    current = "Home";
    start();
    const int queries = locationQueries;
    // Neither the same value written again nor a key of the schedule trigger may cause a new
    // evaluation.
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("Home"));
    defaults->set(ArmOnScheduleKeys::enabled, true);
    loop.runUntilIdle();
    EXPECT_EQ(locationQueries, queries);
    defaults->set(ArmOnWiFiRuntime::enabledKey, false);
    loop.runUntilIdle();
    EXPECT_FALSE(holds());
    EXPECT_EQ(watchersStopped, 1);
}

TEST_F(WiFiRuntime, QuitStopsWatchingAndPolling) {
    configure();
    start();
    runtime->appWillQuit();
    EXPECT_EQ(watchersStopped, 1);
    current = "Home";
    // Passes one 30-second poll, which would find "Home" and take hold if it were still running.
    loop.advance(31);
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("Office"));
    loop.runUntilIdle();
    EXPECT_FALSE(holds());
}

TEST_F(WiFiRuntime, AvailabilityChangesAreReRead) {
    configure();
    current = "Home";
    granted = false;
    start();
    granted = true;
    // Time is not advanced and no network event is sent, so the hold must come from this
    // notification.
    postModuleAvailabilityDidChange();
    loop.runUntilIdle();
    EXPECT_TRUE(holds());
}

}  // namespace
