/*
 * Drives an AgentLightRuntime on fakes, with no real clock, timer or helper involved. The
 * fixture's environment() hands the runtime closures over the fixture's own fields, so a test
 * changes a field and then tells the runtime, or calls target(), which reads the new state.
 * publish() feeds agents through the handler the runtime subscribed with, and advance() moves the
 * shared clock and runs the timers it scheduled. Results are read back from target(), the helper's
 * recorded writes, the log lines and the restore journal.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/tests/AgentLightTestSupport.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ArmableHost.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace AgentLightTest;

namespace {

// cancel() only sets a flag: the entry stays in the fixture's list, and advance() passes over it.
struct FakeTimer final : AgentLightTimer {
    double at = 0;
    std::function<void()> action;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
};

class AgentLightRuntimeTest : public ::testing::Test {
public:
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        defaults->set(AgentLightRuntime::enabledKey, true);
        journal = RestoreJournal::make(defaults);
        host = std::make_shared<ArmableHost>();
        helper = std::make_shared<FakeHelper>();
    }

    // The closures capture the fixture, so it has to outlive the runtime's use of them. Without a
    // port, both helper and magSafe stay unset in the environment.
    AgentLightRuntime::Environment environment(bool magSafePort = true) {
        AgentLightRuntime::Environment env;
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        // One handler is kept, so a second subscription would replace the first. The returned
        // closure undoes the subscription and lowers the count, which lets a test see that the
        // runtime let go.
        env.subscribe = [this](AgentActivityService::Handler handler) {
            agents = std::move(handler);
            ++subscriptions;
            return std::function<void()>([this] {
                agents = nullptr;
                --subscriptions;
            });
        };
        env.now = [this] { return Time::Date{clock}; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        if (magSafePort) {
            env.helper = helper;
            env.magSafe = AgentLightMagSafe::make(helper, journal, env.now, env.log);
        }
        env.magSafeConnected = [this] { return connected; };
        env.schedule = [this](double seconds, std::function<void()> action) {
            auto timer = std::make_shared<FakeTimer>();
            // A negative delay counts as zero, so no timer is due before the current clock.
            timer->at = clock + std::max(seconds, 0.0);
            timer->action = std::move(action);
            timers.push_back(timer);
            return timer;
        };
        env.power = [] { return AgentLightRuntime::PowerReading{false, 80}; };
        return env;
    }

    std::shared_ptr<AgentLightRuntime> started(bool lidClosed = false, bool magSafePort = true) {
        auto runtime = AgentLightRuntime::make(host, environment(magSafePort));
        runtime->start(lidClosed);
        return runtime;
    }

    // Does nothing while nobody is subscribed, as after the light is turned off.
    void publish(std::vector<AgentThread> threads) {
        AgentActivityUpdate update;
        update.threads = std::move(threads);
        if (agents) agents(update);
    }

    // Virtual time: runs every live timer due by then, in order.
    void advance(double seconds) {
        // Fixed before the loop, because the loop moves the clock. A timer scheduled by an action
        // still runs in this call if it is due by this time.
        const double end = clock + seconds;
        for (;;) {
            std::shared_ptr<FakeTimer> next;
            // The strict comparison keeps the timer scheduled first when two are due at once. The
            // search starts afresh after each action, since an action may add timers or cancel
            // others.
            for (auto& t : timers)
                if (!t->cancelled && t->action && t->at <= end && (!next || t->at < next->at)) next = t;
            if (!next) break;
            // Set before the action runs, so that now() and any timer scheduled inside it count
            // from the due time and not from the end of the advance.
            clock = next->at;
            // Taken out and cleared before the call, so the timer runs once and the next search
            // skips it, even if the action advances or schedules more.
            auto action = std::move(next->action);
            next->action = nullptr;
            action();
        }
        clock = end;
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<ArmableHost> host;
    std::shared_ptr<FakeHelper> helper;
    AgentActivityService::Handler agents;
    int subscriptions = 0;
    bool connected = true;
    // Large enough that times in the past, such as clock - 50 * 60 = 97000, stay positive.
    double clock = 100000;
    std::vector<std::shared_ptr<FakeTimer>> timers;
    std::vector<std::string> lines;
};

const auto running = AgentActivity::running();
const auto waiting = AgentActivity::waiting(WaitReason::input);
const auto finished = AgentActivity::stopped(StopReason::finished);

}  // namespace

// With the lid open the runtime follows agents and holds the connection but writes nothing. The
// closed session brings the first write, and opening the lid writes 0 to hand the LED back.
TEST_F(AgentLightRuntimeTest, ShowsTheAgentsInAClosedSessionAndHandsBackAtOpen) {
    auto runtime = started();
    EXPECT_EQ(subscriptions, 1);
    EXPECT_TRUE(helper->isUser());
    EXPECT_TRUE(helper->holding);
    EXPECT_TRUE(logged("agent light: helper connection held while armed"));
    publish({thread("a", running)});
    EXPECT_EQ(runtime->target(), std::nullopt);  // lid open
    EXPECT_TRUE(helper->writes.empty());

    // The agent published while the lid was open counts at once: working gives 4 with no new
    // publish.
    runtime->closedSessionStarted();
    EXPECT_EQ(runtime->target(), 4);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));
    publish({thread("a", running), thread("b", waiting)});
    EXPECT_TRUE(logged("agent light: working -> needsYou"));
    EXPECT_EQ(helper->writes.back(), 7);

    runtime->lidChanged(false, true, false);
    EXPECT_EQ(runtime->target(), std::nullopt);
    // The fake helper answers 0 with restored, which is what clears the journal entry and ends the
    // need for the helper.
    EXPECT_EQ(helper->writes.back(), 0);
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
}

TEST_F(AgentLightRuntimeTest, TheTargetNeedsArmingAndTheConnector) {
    auto runtime = started(true);
    publish({thread("a", running)});
    EXPECT_EQ(runtime->target(), 4) << "started with the lid closed while armed";
    // Neither the connector nor the armed flag is announced to the runtime; target() has to look
    // at them when asked. The preference below does go with a call to switchChanged().
    connected = false;
    EXPECT_EQ(runtime->target(), std::nullopt);
    connected = true;
    host->armed = false;
    EXPECT_EQ(runtime->target(), std::nullopt);
    host->armed = true;
    defaults->set(AgentLightRuntime::enabledKey, false);
    runtime->switchChanged();
    EXPECT_EQ(runtime->target(), std::nullopt);
}

TEST_F(AgentLightRuntimeTest, PlugInGivesFiveSecondsOfChargingThenReasserts) {
    auto runtime = started(true);
    publish({thread("a", running)});
    // The first reading puts the machine on battery, so the second counts as a plug-in at clock
    // 100000. Charging then shows until 100005: still at 4.9 seconds, over after 0.1 more.
    runtime->powerChanged(true, 80);
    runtime->powerChanged(false, 80);
    EXPECT_EQ(runtime->target(), 0);
    EXPECT_EQ(helper->writes.back(), 0);
    advance(4.9);
    EXPECT_EQ(runtime->target(), 0);
    // Taken before the last tenth of a second, so the colour written as charging ends is counted
    // with the re-asserts that follow.
    const size_t before = helper->writes.size();
    advance(0.1);
    EXPECT_EQ(runtime->target(), 4);
    // The colour, then the re-asserts at 0, 2 and 5 seconds write it again.
    advance(5);
    const std::vector<std::int64_t> after(helper->writes.begin() + before, helper->writes.end());
    EXPECT_EQ(after, (std::vector<std::int64_t>{4, 4, 4, 4}));

    // Falling on the charger shows charging until it stops falling.
    runtime->powerChanged(false, 79);
    EXPECT_EQ(runtime->target(), 0);
    // Back at 80 the charge is no longer below the previous reading of 79, so the agents' colour
    // returns.
    runtime->powerChanged(false, 80);
    EXPECT_EQ(runtime->target(), 4);
}

TEST_F(AgentLightRuntimeTest, TurningOffHandsBackAndLeavesTheHelperUsersOnceSettled) {
    auto runtime = started(true);
    publish({thread("a", running)});
    // The write of 4 has already been answered, so the replies that queue are those from here on,
    // starting with the hand-back.
    helper->holdReplies = true;
    defaults->set(AgentLightRuntime::enabledKey, false);
    runtime->switchChanged();
    EXPECT_TRUE(logged("agent light: turned off"));
    EXPECT_EQ(subscriptions, 0);
    EXPECT_EQ(helper->writes.back(), 0);
    EXPECT_TRUE(helper->isUser());  // the hand-back is still owed
    EXPECT_FALSE(helper->holding);
    EXPECT_TRUE(logged("agent light: helper connection released"));
    // The restored answer settles the debt: only now do the journal entry and the user
    // registration go.
    helper->answerNext(HelperSettingResult::restored);
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_FALSE(helper->isUser());

    defaults->set(AgentLightRuntime::enabledKey, true);
    runtime->switchChanged();
    EXPECT_TRUE(logged("agent light: turned on"));
    EXPECT_TRUE(helper->isUser());
    // Off forgot the agents: the same work shows anew.
    publish({thread("a", running)});
    // One line came from the first publish and one from this. Had the state survived the switch,
    // there would be no second change to log.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "agent light: none -> working"), 2);
    // Replies are still held, but the fake records a write before it queues the reply.
    EXPECT_EQ(helper->writes.back(), 4);
}

// A suspended session counts like an armed one for the connection, although armed is false. The
// host's fields change before each call, so the runtime finds the new state when it looks.
TEST_F(AgentLightRuntimeTest, APausedDisplaySessionKeepsTheConnectionHeld) {
    auto runtime = started();
    host->armed = false;
    host->suspended = ArmSessionMode{};
    runtime->sessionPaused(ArmSessionMode{});
    EXPECT_TRUE(helper->holding);
    host->suspended.reset();
    runtime->sessionEnded(SessionEndReason{});
    EXPECT_FALSE(helper->holding);
}

TEST_F(AgentLightRuntimeTest, DoneTurnsToNoneWhenTheGreenWindowRunsOut) {
    auto runtime = started(true);
    // Finished 50 minutes ago with the default window of 60, so 10 minutes of green remain. One
    // second short of that the LED still shows 3; at the full 10 minutes it gets 0.
    publish({thread("a", finished, clock - 50 * 60)});
    EXPECT_TRUE(logged("agent light: none -> done"));
    EXPECT_EQ(helper->writes.back(), 3);
    advance(10 * 60 - 1);
    EXPECT_FALSE(logged("agent light: done -> none"));
    EXPECT_EQ(helper->writes.back(), 3);
    advance(1);
    EXPECT_TRUE(logged("agent light: done -> none"));
    EXPECT_EQ(helper->writes.back(), 0);
    // advance() clears the action of a timer it has run, so a timer passes here if it was either
    // cancelled or run.
    EXPECT_TRUE(std::none_of(timers.begin(), timers.end(), [](const auto& t) { return !t->cancelled && t->action; }))
        << "nothing left to run";
}

// The state is still worked out and logged without a port; only the target, the writes and the
// helper registration are left out.
TEST_F(AgentLightRuntimeTest, WithoutAMagSafePortNothingIsWrittenOrRegistered) {
    auto runtime = started(true, false);
    EXPECT_EQ(subscriptions, 1);  // agents still followed
    publish({thread("a", running)});
    EXPECT_TRUE(logged("agent light: none -> working"));
    EXPECT_EQ(runtime->target(), std::nullopt);
    EXPECT_TRUE(helper->writes.empty());
    EXPECT_TRUE(helper->users.empty());
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
}

TEST_F(AgentLightRuntimeTest, WakesReassertAndTheHelperComingBackWritesTheSkippedColour) {
    // Without approval the value is skipped, not sent, yet the runtime still reports that it uses
    // the helper, because the value is owed once the helper is enabled.
    helper->status = HelperRegistrationStatus::requiresApproval;
    auto runtime = started(true);
    publish({thread("a", running)});
    EXPECT_TRUE(helper->writes.empty());
    EXPECT_TRUE(runtime->usesPrivilegedHelper());  // a skipped value waits
    helper->status = HelperRegistrationStatus::enabled;
    runtime->helperBecameReady();
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));

    runtime->didWake(true);
    // Covers the re-asserts at 0, 2 and 5 seconds after the wake, which add three writes to the
    // first one.
    advance(5);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4, 4, 4, 4}));
    runtime->appWillQuit();
    EXPECT_TRUE(helper->leases.back()->ended);
    // Quitting ends the lease but leaves the journal entry, unlike a hand-back that was answered
    // with restored.
    EXPECT_TRUE(journal->contains("agentLight"));
}

TEST(AgentLightProbes, AnyServiceOfTheMagSafePortReportsTheConnection) {
    TempHome home;
    EXPECT_FALSE(agentLightMagSafeConnected()) << "no port";
    // Asserted, not expected, because the checks after each simulator step mean nothing if the
    // step failed.
    ASSERT_EQ(Sim::Control::setMagSafe3Port(true), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::setMagSafeServices(2), Sim::Control::Result::done);
    EXPECT_TRUE(agentLightMagSafeConnected()) << "the second service connects";
    ASSERT_EQ(Sim::Control::setMagSafeCableIn(false), Sim::Control::Result::done);
    EXPECT_FALSE(agentLightMagSafeConnected());
}
