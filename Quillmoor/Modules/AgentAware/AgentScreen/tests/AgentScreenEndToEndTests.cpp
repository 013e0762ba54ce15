// Agent Screen in the running delegate, its runtime in the hub: its switch,
// an armed close that an agent needs the screen for, and the switch-down once
// agents stop, on a simulated Mac with a virtual clock and a fake agent monitor.

#include "Platform/Time/Clock.h"
#include "Quillmoor/App/tests/AgentsArmingFixture.h"
#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/LaunchRecovery.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenRuntime.h"

using namespace AgentAwareTest;

namespace {

// Runs the real delegate with Agent Screen in its hub. Tests launch first, then publish threads,
// arm and close the lid, and pump after each step so that queued work is done before the results
// are read.
class AgentScreenWiring : public ArmingTest::AgentsArmingFixture {
public:
    // The runtime in the hub, then the core.
    void launch(bool access) {
        // The preference is written before anything starts, so the runtime finds the switch
        // already in place at launch.
        prefs()->set("allowAgentScreenAccess", access);
        delegate = AppDelegate::make();
        // The runtime's environment is built from the delegate's host reference, so the delegate
        // has to exist first. The runtime then joins the hub before the core starts.
        agentScreen = AgentScreenRuntime::make(AgentScreenRuntime::liveEnvironment(delegate->moduleHostReference()));
        ASSERT_NO_FATAL_FAILURE(startArmingCoreWith(loggingHub({agentScreen})));
        pump();
    }
    std::shared_ptr<AgentScreenRuntime> agentScreen;

    static double now() { return Time::now().sinceReferenceDate; }

    void publish(std::vector<AgentThread> threads) {
        // A monitor exists only once something has subscribed, so a launch without access has
        // nothing to publish to.
        ASSERT_TRUE(agents->last);
        agents->last->publish(std::move(threads));
        pump();
    }

    static AgentThread screenUser(bool inFlight, double at) {
        AgentThread t = thread("a", AgentActivity::running(), at);
        // A call in flight has no end time; a finished one ends at `at`, which is then the last
        // need.
        t.display = DisplayToolActivity{DisplayToolKind::screen, "mcp__computer__click", inFlight, at,
                                        inFlight ? std::nullopt : std::optional<double>(at)};
        return t;
    }

    // An armed close while an agent's screen call is in flight.
    void armedCloseWithAnAgentOnTheScreen() {
        launch(true);
        // The order matters: the agent's call must be known and the session armed before the lid
        // closes, because the question is put at the close and only for an armed one.
        publish({screenUser(true, now())});
        ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
        Sim::Control::setLid(Sim::LidState::closed);
        pump();
        ASSERT_TRUE(logged("agent screen auto: close keeps the panel on (an agent needs the screen)")) << logText();
    }
};

const char* keepsOn = "agent screen auto: close keeps the panel on (an agent needs the screen)";
const char* sleeps = "agent screen auto: close sleeps the displays (no agent needs the screen)";

TEST_F(AgentScreenWiring, TheSwitchFollowsThePreferenceAndIgnoresOtherChanges) {
    launch(false);
    EXPECT_FALSE(agentScreen->followsAgents());
    EXPECT_EQ(timesLogged("agent screen: auto on"), 0u);

    prefs()->set("allowAgentScreenAccess", true);
    pump();
    EXPECT_TRUE(agentScreen->followsAgents());
    // Writing an unrelated key, or the same value again, must not turn the module on a second
    // time; the count below stays at one.
    prefs()->set("somethingElse", 3);
    prefs()->set("allowAgentScreenAccess", true);
    pump();
    EXPECT_EQ(timesLogged("agent screen: auto on"), 1u);

    prefs()->set("allowAgentScreenAccess", false);
    pump();
    EXPECT_FALSE(agentScreen->followsAgents());
    EXPECT_EQ(timesLogged("agent screen: auto off"), 1u);
    // Switching access on and off only follows agents; it must not arm a session.
    EXPECT_FALSE(delegate->isArmed());
}

TEST_F(AgentScreenWiring, AnAgentOnTheScreenKeepsThePanelDarkUntilItStops) {
    armedCloseWithAnAgentOnTheScreen();
    // The panel is held on; the simulated Mac takes the built-in display
    // offline with the lid closed, so there is nothing to darken and no
    // failure to tell.
    EXPECT_TRUE(logged("built-in display not online; nothing to darken")) << logText();
    EXPECT_EQ(center->count("com.orvane.quillmoor.displayDarkenFailure"), 0u);
    // The lock is only put off while the panel is held, so the reopen policy must already stand at
    // lidClosed.
    EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::lidClosed);
    EXPECT_TRUE(logged("close: lock deferred while Agent Screen keeps the panel on"));
    EXPECT_FALSE(machine().displaysAsleep);

    // The call ends; two minutes later the panel goes to display sleep, locked first.
    publish({screenUser(false, now())});
    // The off time is 120 s from the end of the call, with the check a quarter second later. At
    // 119 s the panel is still held, and at 120.5 s the check has run.
    loop->advance(119);
    pump();
    EXPECT_FALSE(agentScreen->isAsleep());
    loop->advance(1.5);
    pump();
    EXPECT_TRUE(agentScreen->isAsleep());
    EXPECT_TRUE(logged("agent screen auto: no agent needed the screen for 120 s; switching down to display sleep"));
    // The switch-down goes on after the phase has changed, so the loop runs until its last log
    // line appears, for at most 20 s. Simulated events are delivered on each try.
    ASSERT_TRUE(loop->runUntil([&] {
        Sim::deliverPendingEvents();
        return logged("pmset displaysleepnow completed");
    }, 20.0)) << logText();
    EXPECT_TRUE(logged("switch-down: native Lock Screen request sent to loginwindow")) << logText();
    EXPECT_TRUE(machine().displaysAsleep);
    // Display sleep ends the hold on the panel, not the session, which stays armed.
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::lidClosed)
        << "the lid-open lock still guards the next open";
}

TEST_F(AgentScreenWiring, ASwitchDownAfterTheSessionEndedIsRefusedAndResets) {
    armedCloseWithAnAgentOnTheScreen();
    publish({screenUser(false, now())});
    // Disarming leaves the pending check in place. It still comes due within the 121 s below, and
    // the refusal is what returns the phase to idle and clears the check.
    ASSERT_EQ(disarm(), StateChangeOutcome::applied);
    loop->advance(121);
    pump();
    EXPECT_TRUE(logged("agent screen auto: switch-down skipped (not armed with the lid closed and the panel dark)"))
        << logText();
    EXPECT_EQ(agentScreen->phase(), AgentScreenAuto::Phase::idle());
    EXPECT_FALSE(agentScreen->offCheckPending());
}

// Each row changes one condition of the close. The controller is asked only when armed with
// access, and then logs exactly one of its two answers; the hold, the deferred lock and the reopen
// policy must all agree with that answer.
TEST_F(AgentScreenWiring, OnlyAnArmedCloseWithAccessAndAnAgentOnTheScreenHoldsThePanel) {
    enum class Agent { onScreen, noDisplayTool, screenLongAgo };
    struct Row {
        const char* name;
        bool access;
        bool armed;
        Agent agent;
        const char* closeLine;  // none: the controller is not asked
        bool held;
    };
    const std::vector<Row> rows = {
        {"armed, access, agent on the screen", true, true, Agent::onScreen, keepsOn, true},
        {"armed, access, agent without display tools", true, true, Agent::noDisplayTool, sleeps, false},
        {"armed, access, screen used three minutes ago", true, true, Agent::screenLongAgo, sleeps, false},
        {"armed, no access", false, true, Agent::onScreen, nullptr, false},
        {"not armed", true, false, Agent::onScreen, nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row needs its own launch, as access is set before the delegate is made.
        TearDown();
        SetUp();
        launch(row.access);
        // Without access nothing is subscribed, and publishing would fail the row.
        if (row.access) {
            const double t = now();
            switch (row.agent) {
            case Agent::onScreen: publish({screenUser(true, t)}); break;
            case Agent::noDisplayTool: publish({thread("a", AgentActivity::running(), t)}); break;
            // 180 s is past the 120 s off time, so this use no longer counts as a need.
            case Agent::screenLongAgo: publish({screenUser(false, t - 180)}); break;
            }
        }
        if (row.armed) {
            ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
        }
        Sim::Control::setLid(Sim::LidState::closed);
        pump();
        // The two counts are added so that a row fails if both answers are logged, or if one
        // appears where the controller should not have been asked.
        EXPECT_EQ(timesLogged(keepsOn) + timesLogged(sleeps), row.closeLine ? 1u : 0u) << logText();
        if (row.closeLine) {
            EXPECT_TRUE(logged(row.closeLine)) << logText();
        }
        EXPECT_EQ(agentScreen->phase().kind,
                  row.held ? AgentScreenAuto::Phase::Case::darkOn : AgentScreenAuto::Phase::Case::idle);
        EXPECT_EQ(logged("close: lock deferred while Agent Screen keeps the panel on"), row.held);
        EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase == LidReopenLockPolicy::Phase::lidClosed, row.held);
    }
}

}  // namespace

namespace {

class SignalDuringAgentScreen : public AgentScreenWiring {
public:
    void TearDown() override {
        // The exit handler captures this fixture and the application refers to its delegate, so
        // both are cleared before the base class takes them down.
        Application::setExitHandler(nullptr);
        Application::setDelegate(nullptr);
        AgentScreenWiring::TearDown();
    }
    // The termination signal's quit, as its signal source runs it on the main queue.
    void quitForSignal() {
        Application::setDelegate(delegate);
        // The handler counts exits, so a test can check that the quit went through and still go
        // on.
        Application::setExitHandler([this] { ++exits; });
        delegate->quitForTerminationSignal();
    }
    int exits = 0;
};

TEST_F(SignalDuringAgentScreen, ASignalDuringAClosedSessionOnTheScreenTurnsAccessOffAtTheNextLaunch) {
    armedCloseWithAnAgentOnTheScreen();
    ASSERT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::lidClosed);
    quitForSignal();
    EXPECT_TRUE(logged("termination signal received; quitting cleanly"));
    // On disk at once, before anything else can end the process (the quit
    // itself waits to hand the owed screen lock over first).
    const auto stored = prefs()->persistedObjectForKey("closedLidSessionEndedBySignal");
    // The key must be present, hold a boolean and be true; testing in this order avoids reading a
    // value that is not there.
    ASSERT_TRUE(stored && stored->get<bool>() && *stored->get<bool>()) << "the marker is stored";

    // The next launch reads it once.
    EXPECT_TRUE(consumeSignalEndedSessionMarker(*prefs()));
    EXPECT_FALSE(prefs()->boolForKey("allowAgentScreenAccess"));
    EXPECT_FALSE(consumeSignalEndedSessionMarker(*prefs()));
}

TEST_F(SignalDuringAgentScreen, ASignalWithTheLidOpenStoresNoMarker) {
    launch(true);
    quitForSignal();
    // With the lid open no lock is owed, so the quit reaches the exit handler at once, without
    // running the loop.
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(prefs()->objectForKey("closedLidSessionEndedBySignal").has_value());
}

}  // namespace
