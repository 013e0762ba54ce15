// Keep Awake sessions in the running delegate, its runtime in the delegate's
// hub, on a simulated Mac with a virtual clock and a fake agent monitor.

#include <QAction>
#include <QMenu>

#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/StatusItemFixture.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"

using namespace AgentAwareTest;

namespace {

// A copy of one assertion's id and type at a given moment, so that a test can compare what was
// held before and after a change.
struct HeldAssertion {
    std::uint32_t id = 0;
    std::string type;
};

// Tests act through the menu's tokens, the preferences or the simulated Mac, then pump so that
// queued work runs, and look at three witnesses: the session, the assertions the Mac holds and the
// log. Advancing the loop moves the virtual clock and its timers.
class KeepAwakeSessions : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        // The fake monitor and the module's switch are in place before the delegate starts and the
        // hub is installed, so the runtime meets both from the beginning.
        agents = std::make_unique<FakeAgentService>();
        prefs()->set("keepAwakeEnabled", true);
        start();
        delegate->installModuleHub();
        pump();
    }
    void TearDown() override {
        // Ends a session that a test left running and stops further starts while the delegate is
        // still there.
        if (delegate) delegate->moduleHostRole().openLidHolds()->quitBegins();
        ArmingFixture::TearDown();
        agents.reset();
    }

    std::shared_ptr<KeepAwakeRuntime> keepAwake() { return runtime<KeepAwakeRuntime>(); }
    void choose(const std::optional<std::string>& token) {
        keepAwake()->startFromMenu(token);
        pump();
    }
    // The Keep Awake assertions the simulated Mac holds for this process.
    std::vector<HeldAssertion> held() {
        std::vector<HeldAssertion> out;
        for (const auto& a : machine().assertions)
            if (a.owner.process.pid == ::getpid() && a.properties.value("AssertName", "") == "Quillmoor Keep Awake")
                out.push_back({a.id, a.properties.value("AssertType", "")});
        return out;
    }
    const std::optional<KeepAwakeController::Session>& session() { return keepAwake()->session(); }
    size_t keepAwakeLines() {
        const std::string text = logText();
        size_t n = 0;
        // Searching on from one character past the last match finds each line once. The count lets
        // a test show that nothing was logged at all.
        for (size_t at = text.find("] keep awake: "); at != std::string::npos; at = text.find("] keep awake: ", at + 1)) ++n;
        return n;
    }
    // A running monitor that has published `threads`.
    void monitorPublishes(std::vector<AgentThread> threads) {
        // The monitor exists only while somebody subscribes, and publishing needs one. The
        // subscription is kept in a member so that the monitor stays up until a test cancels it.
        if (!agents->service->monitor) menuSubscription = agents->service->subscribe([](const AgentActivityUpdate&) {});
        agents->last->publish(std::move(threads));
        pump();
    }

    std::unique_ptr<FakeAgentService> agents;
    std::shared_ptr<AgentActivitySubscription> menuSubscription;
};

TEST_F(KeepAwakeSessions, ATimedSessionEndsAQuarterSecondAfterItsDeadline) {
    choose("15m");
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->deadline, std::optional<double>(keepAwake()->now() + 900));
    ASSERT_EQ(held().size(), 1u);
    EXPECT_EQ(held()[0].type, "PreventUserIdleDisplaySleep");
    EXPECT_TRUE(logged("keep awake: on (15m, staysOn)"));
    EXPECT_EQ(delegate->statusIconState(), StatusIconState::keepingAwake);

    // The timer is due at 900.25 s: at 900.2 s the session still stands although its deadline has
    // passed, and at 900.3 s it is over.
    loop->advance(900.2);
    pump();
    EXPECT_TRUE(session()) << "the timer fires 0.25 s after the deadline";
    loop->advance(0.1);
    pump();
    EXPECT_FALSE(session());
    EXPECT_TRUE(logged("keep awake: off (expired)"));
    EXPECT_TRUE(held().empty());
    EXPECT_FALSE(keepAwake()->deadlineTimerSet());
    EXPECT_EQ(delegate->statusIconState(), StatusIconState::disarmed);
}

TEST_F(KeepAwakeSessions, RowsWithoutAValidTokenDoNothing) {
    for (const std::optional<std::string>& token :
         {std::optional<std::string>(), std::optional<std::string>("0m"), std::optional<std::string>("-5m"),
          std::optional<std::string>("90"), std::optional<std::string>("soon")}) {
        choose(token);
        EXPECT_FALSE(session()) << token.value_or("none");
    }
    // Not even a refusal is logged for such a row, unlike a start that is blocked.
    EXPECT_EQ(keepAwakeLines(), 0u);
    EXPECT_TRUE(held().empty());
}

TEST_F(KeepAwakeSessions, AnIndefiniteSessionHasNoTimerAndAReplacedLengthKeepsTheAssertion) {
    choose("indefinitely");
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->deadline, std::nullopt);
    EXPECT_FALSE(keepAwake()->deadlineTimerSet());
    loop->advance(10 * 3600);
    pump();
    ASSERT_TRUE(session());
    const auto before = held();
    ASSERT_EQ(before.size(), 1u);

    choose("30m");
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->duration, KeepAwakeDuration::timed(30));
    // The screen mode is the same, so the new session takes over the assertion with its id; just
    // the length and the deadline are new, and with them the timer.
    EXPECT_EQ(session()->assertionID, before[0].id);
    ASSERT_EQ(held().size(), 1u);
    EXPECT_EQ(held()[0].id, before[0].id);
    EXPECT_TRUE(keepAwake()->deadlineTimerSet());
}

TEST_F(KeepAwakeSessions, StartBlocksComeInTheirOrder) {
    struct Case {
        const char* name;
        bool enabled;
        Sim::LidState lid;
        Sim::Thermal thermal;
        const char* line;  // none: the session starts
    };
    // The first two cases each carry two blocks, which shows the order: the switch is named before
    // the lid, and the lid before the heat. Fair thermal pressure does not block.
    const std::vector<Case> cases = {
        {"switch off, lid closed", false, Sim::LidState::closed, Sim::Thermal::nominal, "keep awake: start blocked (moduleOff)"},
        {"lid closed", true, Sim::LidState::closed, Sim::Thermal::serious, "keep awake: start blocked (lidClosed)"},
        {"serious", true, Sim::LidState::open, Sim::Thermal::serious, "keep awake: start blocked (thermal)"},
        {"fair", true, Sim::LidState::open, Sim::Thermal::fair, nullptr},
    };
    for (const auto& c : cases) {
        prefs()->set("keepAwakeEnabled", c.enabled);
        Sim::Control::setLid(c.lid);
        Sim::Control::setThermal(c.thermal);
        pump();
        if (c.lid == Sim::LidState::closed) {
            Sim::Control::wake(true);  // a closed lid without the flag puts the Mac to sleep
            pump();
        }
        // The question the menu asks and the start itself have to agree, so both are checked for
        // each case.
        EXPECT_EQ(keepAwake()->startBlock().has_value(), c.line != nullptr) << c.name;
        choose("60m");
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.name;
            EXPECT_FALSE(session()) << c.name;
        } else {
            EXPECT_TRUE(session()) << c.name;
        }
    }
}

TEST_F(KeepAwakeSessions, WhileAgentsWorkNeedsAWorkingAgentOfARunningMonitor) {
    choose("whileAgentsWork");
    EXPECT_TRUE(logged("keep awake: while agents work not started (no agent working)"));
    // A running monitor is not enough. The first thread has stopped, and the second, though
    // running, does not count as working with its last flag set.
    monitorPublishes({thread("idle", AgentActivity::stopped(StopReason::finished), 0),
                      thread("bg", AgentActivity::running(), 0, AgentProvider::codex, false, true)});
    choose("whileAgentsWork");
    EXPECT_FALSE(session());
    EXPECT_TRUE(held().empty());
    // One line for each of the two refused attempts, and nothing else.
    EXPECT_EQ(keepAwakeLines(), 2u);
}

TEST_F(KeepAwakeSessions, WhileAgentsWorkFollowsTheAgentsUntilTheySettle) {
    // Thread times are given in wall time, while the deadline below is counted on the runtime's
    // own clock.
    const double t0 = Time::now().sinceReferenceDate;
    monitorPublishes({thread("a", AgentActivity::running(), t0)});
    choose("whileAgentsWork");
    ASSERT_TRUE(session() && session()->agents);
    EXPECT_EQ(session()->deadline, std::optional<double>(keepAwake()->now() + 14400));
    EXPECT_TRUE(keepAwake()->followsAgents());
    EXPECT_TRUE(keepAwake()->agentsCheckSet()) << "the stale-signal deadline is the next check";

    menuSubscription->cancel();  // only the session follows the agents now
    EXPECT_TRUE(agents->service->monitor);
    loop->advance(60);
    // The thread stops 60 s in. The grace is 120 s and the check comes 0.25 s after it, so 120.2 s
    // later the session still stands and at 120.3 s it is gone.
    agents->last->publish({thread("a", AgentActivity::stopped(StopReason::finished), t0 + 60)});
    pump();
    ASSERT_TRUE(session()) << "the grace runs";
    loop->advance(120.2);
    pump();
    ASSERT_TRUE(session()) << "re-checked 0.25 s after the grace";
    loop->advance(0.1);
    pump();
    EXPECT_FALSE(session());
    EXPECT_TRUE(logged("keep awake: off (agentsSettled)"));
    EXPECT_FALSE(keepAwake()->followsAgents());
    EXPECT_FALSE(keepAwake()->agentsCheckSet());
    EXPECT_FALSE(agents->service->monitor) << "the last subscriber left";
}

TEST_F(KeepAwakeSessions, TheScreenPreferenceSwapsTheAssertionUnlessTheNewOneFails) {
    choose("indefinitely");
    // The id is kept to tell a new assertion from the old one: a swap has to leave exactly one
    // held, with another id and the other type.
    const auto first = held();
    ASSERT_EQ(first.size(), 1u);
    prefs()->set("keepAwakeScreen", "canSleep");
    pump();
    auto now = held();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].type, "PreventUserIdleSystemSleep");
    EXPECT_NE(now[0].id, first[0].id);
    EXPECT_TRUE(logged("keep awake: screen canSleep"));

    // With creation failing, the wish to keep the screen on cannot be met. The old assertion
    // stays, and the session goes on reporting the mode it really has, not the one in the
    // preferences.
    inject("assertion.create");
    prefs()->set("keepAwakeScreen", "staysOn");
    pump();
    Sim::Control::clearFailures();
    EXPECT_TRUE(logged("keep awake: assertion swap FAILED; keeping canSleep"));
    ASSERT_EQ(held().size(), 1u);
    EXPECT_EQ(held()[0].id, now[0].id);
    EXPECT_EQ(session()->screen, KeepAwakeScreen::canSleep);

    // Switching the module off ends a running session at once, under a reason of its own.
    prefs()->set("keepAwakeEnabled", false);
    pump();
    EXPECT_FALSE(session());
    EXPECT_TRUE(logged("keep awake: off (moduleOff)"));
    EXPECT_TRUE(held().empty());
}

TEST_F(KeepAwakeSessions, AFailedStartLeavesTheRunningSessionAsItWas) {
    choose("60m");
    const auto before = *session();
    inject("assertion.create");
    prefs()->set("keepAwakeScreen", "canSleep");  // a new screen needs a new assertion
    choose("indefinitely");
    // The failure is lifted only after choose() has pumped, so a swap set off by the changed
    // preference cannot succeed in between either.
    Sim::Control::clearFailures();
    EXPECT_TRUE(logged("keep awake: assertion FAILED to activate"));
    // Compares the whole session, so a deadline or length changed halfway through the failed start
    // would show as well.
    EXPECT_EQ(*session(), before);
}

TEST_F(KeepAwakeSessions, AFailedReleaseIsRetriedBeforeTheNextStart) {
    choose("indefinitely");
    // Just the first release fails; the retry at the next start goes through.
    inject("assertion.release", 1);
    keepAwake()->turnOff();
    EXPECT_TRUE(logged("keep awake: assertion FAILED to release; will retry"));
    EXPECT_TRUE(logged("keep awake: off (turnedOff)"));
    // The session is over, yet its assertion is still held. This is the leftover the next start
    // has to clear.
    EXPECT_EQ(held().size(), 1u);
    choose("60m");
    // One assertion, and it is the new session's: without the retry there could be two, or one
    // that nobody tracks.
    ASSERT_EQ(held().size(), 1u);
    EXPECT_EQ(held()[0].id, session()->assertionID);
    EXPECT_TRUE(!keepAwake()->holdsUnreleased());
}

TEST_F(KeepAwakeSessions, SleepCountsTowardsTheDeadline) {
    choose("15m");
    loop->sleep(300);  // timers stand still in sleep; the session's clock does not
    delegate->systemDidWake();
    pump();
    ASSERT_TRUE(session());
    // 300 s asleep plus 600.3 s awake make 900.3 s, just past the 900.25 s at which the timer is
    // due. A timer not set anew at the wake would still have 300 s to go.
    loop->advance(600.3);
    pump();
    EXPECT_FALSE(session()) << "15 minutes after the start, 5 of them asleep";

    choose("15m");
    // The sleep alone outlasts the 900 s, so the wake has to end the session itself; no timer is
    // given time to fire.
    loop->sleep(1000);
    delegate->systemDidWake();
    pump();
    EXPECT_FALSE(session());
    EXPECT_TRUE(logged("keep awake: off (expired)"));
}

TEST_F(KeepAwakeSessions, TheLidThermalPowerAndHoldEndersEndTheSession) {
    struct Case {
        const char* name;
        std::function<void(KeepAwakeSessions&)> act;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"module hub hold enders", [](KeepAwakeSessions& t) { t.delegate->moduleHostRole().moduleHub()->endOpenLidHolds("sleep timer"); },
         "keep awake: off (turnedOff)"},
        {"lid closed while disarmed",
         [](KeepAwakeSessions& t) {
             Sim::Control::setLid(Sim::LidState::closed);
             t.pump();
         },
         "keep awake: off (lidClosed)"},
        {"lid closed while armed",
         [](KeepAwakeSessions& t) {
             // Arming comes after the session has started and does not end it. What changes is the
             // reason given once the lid closes.
             t.arm();
             Sim::Control::setLid(Sim::LidState::closed);
             t.pump();
         },
         "keep awake: off (handedToArmedClose)"},
        {"serious thermal pressure",
         [](KeepAwakeSessions& t) {
             Sim::Control::setThermal(Sim::Thermal::serious);
             t.pump();
         },
         "keep awake: off (thermal)"},
        {"unplugged at 15 %",
         [](KeepAwakeSessions& t) {
             // 15 % lies under the limit of 20 %, and going from the charger to battery at that
             // charge is the crossing that ends the session.
             Sim::Control::setBatteryPercent(15);
             Sim::Control::setAdapter(Sim::AdapterState::battery);
             t.pump();
         },
         "keep awake: off (lowBattery)"},
    };
    for (const auto& c : cases) {
        // The case before may have left heat or a low battery behind. Heat would block the start,
        // and a session begun on a low battery would see no crossing.
        Sim::Control::setThermal(Sim::Thermal::nominal);
        Sim::Control::setAdapter(Sim::AdapterState::ac);
        Sim::Control::setBatteryPercent(50);
        pump();
        choose("indefinitely");
        ASSERT_TRUE(session()) << c.name;
        c.act(*this);
        EXPECT_FALSE(session()) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name;
        // A closed lid blocks the next start and may have put the Mac to sleep, so both are undone
        // after each case.
        Sim::Control::setLid(Sim::LidState::open);
        Sim::Control::wake(true);
        pump();
        if (delegate->isArmed()) disarm();
    }
}

// The line of Keep Awake's end comes before the core's own of the same edge.
bool loggedBefore(const std::string& text, const std::string& first, const std::string& then) {
    // Compares the first occurrence of each text; if either is missing the answer is false, so a
    // lost line cannot pass as the right order.
    const auto a = text.find(first);
    const auto b = text.find(then);
    return a != std::string::npos && b != std::string::npos && a < b;
}

TEST_F(KeepAwakeSessions, HeatEndsTheSessionBeforeTheThermalDisarm) {
    arm();
    choose("indefinitely");
    ASSERT_TRUE(session());
    // One change of the thermal state has to end two things, the session and the arming, and the
    // log shows which came first.
    Sim::Control::setThermal(Sim::Thermal::serious);
    pump();
    EXPECT_FALSE(session());
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(loggedBefore(logText(), "keep awake: off (thermal)", "thermal safety triggered while armed")) << logText();
    Sim::Control::setThermal(Sim::Thermal::nominal);
    pump();
}

TEST_F(KeepAwakeSessions, TheQuitEndsTheSessionFirstEvenForADuplicateInstanceAndStartsNoOther) {
    choose("indefinitely");
    ASSERT_EQ(held().size(), 1u);
    // A duplicate instance leaves by a path of its own. The order of the log lines shows that the
    // session is ended before that path is taken.
    testProbe(delegate).isDuplicateInstance() = true;
    delegate->applicationWillTerminate();
    testProbe(delegate).isDuplicateInstance() = false;
    EXPECT_FALSE(session());
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(loggedBefore(logText(), "keep awake: off (quit)", "duplicate-instance exit")) << logText();
    // The delegate still exists after the quit, so a late menu choice can reach the runtime and
    // has to be refused there.
    choose("60m");
    EXPECT_FALSE(session()) << "a row chosen while the program quits";
}

TEST_F(KeepAwakeSessions, TheMenuSubscriptionOutlivesAQuickReopen) {
    keepAwake()->subscribeMenuAgents();
    ASSERT_TRUE(keepAwake()->menuFollowsAgents());
    EXPECT_TRUE(agents->service->monitor) << "the menu starts the monitor";
    // Each closing of the menu plans a release for a little later. The menu opens again after 1 s,
    // so by 2.5 s the first release has come due and must do nothing; the second, planned at 1 s,
    // lets go by 3.5 s.
    keepAwake()->scheduleMenuAgentsRelease();
    loop->advance(1);
    keepAwake()->subscribeMenuAgents();
    keepAwake()->scheduleMenuAgentsRelease();
    loop->advance(1.5);
    pump();
    EXPECT_TRUE(keepAwake()->menuFollowsAgents()) << "the first release found a newer generation";
    loop->advance(1);
    pump();
    EXPECT_FALSE(keepAwake()->menuFollowsAgents());
    EXPECT_FALSE(agents->service->monitor);
    // The monitor was made once, so the quick reopening did not stop and restart it.
    EXPECT_EQ(agents->made, 1);
}

class KeepAwakeMenu : public ArmingTest::StatusItemFixture<KeepAwakeSessions> {
public:
    // Rebuilds the menu as an opening does and returns the Keep Awake submenu. Its title changes
    // while a session runs, for instance to "Awake Indefinitely", hence the second search. The
    // result is null when the row is hidden, and a later rebuild calls for fetching it again.
    QMenu* openKeepAwake() {
        QMenu& menu = *delegate->statusItem()->menu();
        delegate->rebuildStatusMenu(menu, "attached");
        for (QAction* action : menu.actions())
            if (action->menu() && action->text().startsWith("Keep Awake")) return action->menu();
        for (QAction* action : menu.actions())
            if (action->menu() && action->text().startsWith("Awake")) return action->menu();
        return nullptr;
    }
    // Gives null when no row has exactly this title, so a row that may be absent is checked before
    // it is triggered.
    static QAction* row(QMenu& menu, const std::string& title) {
        for (QAction* action : menu.actions())
            if (action->text().toStdString() == title) return action;
        return nullptr;
    }
};

TEST_F(KeepAwakeMenu, TheSubmenuStartsAndStopsSessionsAndFollowsTheAgents) {
    EXPECT_FALSE(keepAwake()->menuFollowsAgents()) << "the menu made at set-up is not an opening";
    EXPECT_FALSE(agents->service->monitor);
    QMenu* submenu = openKeepAwake();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(describeMenu(*submenu), (std::vector<std::string>{"Indefinitely", "1 Hour", "2 Hours", "4 Hours", "---",
                                                                "While Agents Work [off]"}));
    ASSERT_TRUE(keepAwake()->menuFollowsAgents());
    // The agents' row starts out disabled. It has to become enabled in the menu already open, as
    // no rebuild comes between this update and the check.
    agents->last->publish({thread("a", AgentActivity::running(), Time::now().sinceReferenceDate)});
    pump();
    EXPECT_TRUE(testProbe(delegate).statusMenuBuilder()->keepAwakeAgentsMenuItem->isEnabled()) << "an open menu follows the agents";

    row(*submenu, "1 Hour")->trigger();
    pump();
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->duration, KeepAwakeDuration::timed(60));
    // The submenu fetched earlier was built without a session, so it is opened anew to find the
    // row that turns the session off.
    submenu = openKeepAwake();
    ASSERT_TRUE(submenu);
    ASSERT_TRUE(row(*submenu, "Turn Off"));
    row(*submenu, "Turn Off")->trigger();
    pump();
    EXPECT_FALSE(session());

    // Goes through Qt's own showing and hiding, because it is the closing that plans the release
    // of the agents; rebuilding the menu alone would not. After 2.1 s the release has happened.
    delegate->statusItem()->menu()->popup(QPoint(0, 0));
    delegate->statusItem()->menu()->hide();  // the menu closes
    loop->advance(2.1);
    pump();
    EXPECT_FALSE(keepAwake()->menuFollowsAgents());
}

TEST_F(KeepAwakeMenu, TheRowShowsOnlyWhileTheSwitchIsOn) {
    EXPECT_TRUE(openKeepAwake());
    prefs()->set("keepAwakeEnabled", false);
    pump();
    // With the switch off neither title is found, so the helper returns null.
    EXPECT_FALSE(openKeepAwake());
}

}  // namespace
