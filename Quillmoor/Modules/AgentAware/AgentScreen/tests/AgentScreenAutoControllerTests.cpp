/*
 * Drives the controller that decides at a lid close whether agents need the panel on, and when to
 * switch it down afterwards, with a fake agent monitor and virtual time. The usual path is
 * setActive to subscribe, publish to hand over threads, lidDidClose for the answer, then
 * loop->advance to reach the pending check. Results are read from the controller's phase and
 * timer, the fixture's switch-down count and the diagnostics log, whose lines are matched word for
 * word.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace AgentAwareTest;

namespace {

using Phase = AgentScreenAuto::Phase;

// A thread whose latest display tool call is described by the arguments.
AgentThread withDisplay(const std::string& session, DisplayToolKind kind, bool inFlight, double lastCallAt,
                        std::optional<double> lastEndedAt, AgentActivity activity = AgentActivity::running()) {
    // The one time serves both the thread and its display call, so a test states a call's age only
    // once.
    AgentThread t = thread(session, activity, lastCallAt);
    t.display = DisplayToolActivity{kind, "mcp__tool__call", inFlight, lastCallAt, lastEndedAt};
    return t;
}

class AgentScreenTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        // The off time comes through a callback that reads the fixture's field, so these tests run
        // with 120 s whatever the preferences hold.
        controller = AgentScreenAutoController::make(agents->service, [this] { return offTime; });
        controller->onSwitchDown = [this] { ++switchDowns; };
    }
    void releaseController() override { controller.reset(); }



    // The diagnostics lines of this feature, without their time stamps.
    std::vector<std::string> agentScreenLines() {
        std::ifstream in(DiagnosticLog::logFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // The message starts after the first "] ", so "[stamp] agent screen: auto on" gives
            // "agent screen: auto on". Lines without that mark, or from other features, are left
            // out.
            const auto at = line.find("] ");
            if (at == std::string::npos) continue;
            const std::string message = line.substr(at + 2);
            if (message.rfind("agent screen", 0) == 0) lines.push_back(message);
        }
        return lines;
    }

    std::shared_ptr<AgentScreenAutoController> controller;
    double offTime = 120;
    int switchDowns = 0;
};

const char* keepsOn = "agent screen auto: close keeps the panel on (an agent needs the screen)";
const char* sleeps = "agent screen auto: close sleeps the displays (no agent needs the screen)";

// Each row sets up one close and states the answer, the moment of last need the phase must hold,
// and the exact lines logged. Screen, browser and preview calls count as a need; scripts,
// automation and stopped threads do not.
TEST_F(AgentScreenTest, ACloseKeepsThePanelOnOnlyForARecentScreenBrowserOrPreview) {
    using K = DisplayToolKind;
    struct Case {
        const char* name;
        bool enabled;
        bool subscribed;
        // Made at the close time `t`.
        std::function<std::vector<AgentThread>(double t)> threads;
        bool answer;
        std::optional<double> lastNeededBefore;  // darkOn at t minus this; none: idle
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"module off", false, true, [](double t) { return std::vector{withDisplay("a", K::screen, true, t - 5, {})}; },
         false, {}, {}},
        {"enabled but never turned on", true, false,
         [](double t) { return std::vector{withDisplay("a", K::screen, true, t - 5, {})}; }, false, {}, {sleeps}},
        {"screen call in flight", true, true,
         [](double t) { return std::vector{withDisplay("a", K::screen, true, t - 5, {})}; }, true, 0.0, {keepsOn}},
        {"browser call ended 30 s before", true, true,
         [](double t) { return std::vector{withDisplay("a", K::browser, false, t - 40, t - 30)}; }, true, 30.0, {keepsOn}},
        {"preview call made 10 s before, not ended", true, true,
         [](double t) { return std::vector{withDisplay("a", K::preview, false, t - 10, {})}; }, true, 10.0, {keepsOn}},
        {"browser call ended just outside the off time", true, true,
         [](double t) { return std::vector{withDisplay("a", K::browser, false, t - 130, t - 120)}; }, false, {}, {sleeps}},
        {"script in flight", true, true,
         [](double t) { return std::vector{withDisplay("a", K::script, true, t - 5, {})}; }, false, {}, {sleeps}},
        {"automation in flight", true, true,
         [](double t) { return std::vector{withDisplay("a", K::automation, true, t - 5, {})}; }, false, {}, {sleeps}},
        {"stopped thread whose last tool was the screen", true, true,
         [](double t) {
             return std::vector{withDisplay("a", K::screen, true, t - 5, {}, AgentActivity::stopped(StopReason::finished))};
         },
         false, {}, {sleeps}},
        {"a working thread without display tools", true, true,
         [](double t) { return std::vector{thread("a", AgentActivity::running(), t - 5)}; }, false, {}, {sleeps}},
        {"no threads", true, true, [](double) { return std::vector<AgentThread>{}; }, false, {}, {sleeps}},
        {"the latest of two needs counts", true, true,
         [](double t) {
             // The needs here ended at t - 50 and t - 20. The script call is newer but does not
             // count, so the phase must be darkOn(t - 20).
             return std::vector{withDisplay("a", K::browser, false, t - 60, t - 50),
                                withDisplay("b", K::screen, false, t - 25, t - 20),
                                withDisplay("c", K::script, true, t - 1, {})};
         },
         true, 20.0, {keepsOn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so tearing down first keeps the calls paired
        // and gives each row a fresh controller and monitor.
        TearDown();
        SetUp();
        if (c.subscribed) controller->setActive(true, true);
        const double t = now();
        // A row that never subscribes has started no monitor, so there is nothing to publish
        // through.
        if (agents->last) publish(c.threads(t));
        // setActive has already logged "agent screen: auto on" for subscribed rows. Remembering
        // what was there lets the close's own lines be compared alone.
        const auto before = agentScreenLines();
        EXPECT_EQ(controller->lidDidClose(c.enabled, true, t), c.answer);
        // The phase holds the time of the last need, not of the close: a browser call that ended
        // 30 s before gives darkOn(t - 30).
        EXPECT_EQ(controller->state.phase, c.lastNeededBefore ? Phase::darkOn(t - *c.lastNeededBefore) : Phase::idle());
        EXPECT_EQ(controller->state.activeWindow, 120);
        // A check is pending only while the panel is held on; an idle controller must leave no
        // timer behind.
        EXPECT_EQ(controller->timer.isValid(), c.lastNeededBefore.has_value());
        auto lines = agentScreenLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before.size()));
        EXPECT_EQ(lines, c.lines);
    }
}

// With the second argument false, the answer is simply the first one. The phase stays idle and no
// check is set, so the controller will not switch such a close down later.
TEST_F(AgentScreenTest, WithAutoOffEveryCloseKeepsThePanelOnWithoutAskingTheAgents) {
    EXPECT_TRUE(controller->lidDidClose(true, false, now()));
    EXPECT_EQ(controller->state.phase, Phase::idle());
    EXPECT_FALSE(controller->timer.isValid());
    EXPECT_TRUE(agentScreenLines().empty());
    EXPECT_FALSE(controller->lidDidClose(false, false, now()));
}

TEST_F(AgentScreenTest, TheOffTimeComesFromWholeMinutesLimitedToHalfAnHour) {
    using Preferences::Value;
    // Stored minutes are limited to 1 through 30: 0 and -3 give 60 s, 45 gives 1800 s. Only an
    // absent key gives the default of 120 s; text that is no number ends at the lower limit
    // instead.
    const std::vector<std::pair<std::optional<Value>, double>> cases = {
        {std::nullopt, 120}, {Value(0), 60},   {Value(1), 60},      {Value(2), 120},
        {Value(7), 420},     {Value(30), 1800}, {Value(45), 1800},  {Value(-3), 60},
        {Value("ten"), 60},
    };
    auto defaults = Preferences::Defaults::standard();
    for (const auto& [stored, seconds] : cases) {
        if (stored) defaults->set(AgentScreenAuto::offMinutesKey, *stored);
        else defaults->removeObject(AgentScreenAuto::offMinutesKey);
        EXPECT_EQ(AgentScreenAuto::offTime(*defaults), seconds) << seconds;
        EXPECT_EQ(AgentScreenAuto::offMinutes(*defaults), static_cast<std::int64_t>(seconds / 60));
    }
    // The controller reads the preference at each close.
    defaults->set(AgentScreenAuto::offMinutesKey, 5);
    // Made without an off-time callback, this controller falls back to the preferences, so 5
    // stored minutes must show up as a window of 300 s. The window is set at the close even though
    // setActive was never called.
    auto fromPreferences = AgentScreenAutoController::make(agents->service);
    fromPreferences->lidDidClose(true, true, now());
    EXPECT_EQ(fromPreferences->state.activeWindow, 300);
}

TEST_F(AgentScreenTest, TheCatalogEntryHasItsIconAndASentenceThatStoresTheOffTimeInMinutes) {
    auto defaults = Preferences::Defaults::standard();
    // With the key removed, the sentence must start from the default, which is the 2 expected
    // below.
    defaults->removeObject(AgentScreenAuto::offMinutesKey);
    const QuillModule* module = nullptr;
    for (const auto& m : ModuleCatalog::shared().modules)
        if (m.id == "agentScreen") module = &m;
    ASSERT_TRUE(module && module->sentence);
    EXPECT_EQ(module->icon.width(), 32);
    EXPECT_EQ(module->icon.height(), 32);
    auto sentence = module->sentence(*defaults);
    // A size other than one must end the test here, before the first value is read by index.
    ASSERT_EQ(sentence->values().size(), 1u);
    auto minutes = std::dynamic_pointer_cast<InlineNumber>(sentence->values()[0]);
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->value(), 2);
    EXPECT_EQ(minutes->accessibilityLabel(), "Display off after");
    EXPECT_NE(sentence->plainText().find("The display turns off " + minutesText(2) + " after agents stop needing it"),
              std::string::npos)
        << sentence->plainText();

    // Steps of one minute up to 10, then of five.
    EXPECT_EQ(minutes->scale().next(9, true), 10);
    // The step size changes at 10: going up from 10 adds five, while going down from 15 lands back
    // on 10.
    EXPECT_EQ(minutes->scale().next(10, true), 15);
    EXPECT_EQ(minutes->scale().next(15, false), 10);

    struct Typed { const char* text; std::int64_t stored; };
    // Numbers outside the range are accepted and limited, not refused: "45" stores 30 and "0"
    // stores 1. A fraction is stored as a whole minute, so "12.4" stores 12.
    for (const auto& [text, stored] : std::vector<Typed>{{"45", 30}, {"0", 1}, {"7", 7}, {"12.4", 12}}) {
        EXPECT_TRUE(minutes->commit(text)) << text;
        EXPECT_EQ(defaults->integerForKey(AgentScreenAuto::offMinutesKey), stored) << text;
    }
    // Refused text must leave the store alone, so the 12 from the last accepted row is still
    // there.
    EXPECT_FALSE(minutes->commit("soon"));
    EXPECT_EQ(defaults->integerForKey(AgentScreenAuto::offMinutesKey), 12);
}

TEST_F(AgentScreenTest, ThePanelIsSwitchedDownOnceTheOffTimeHasPassedSinceTheLastNeed) {
    controller->setActive(true, true);
    const double close = now();
    // The last need is 30 s before the close, so the check is due 120 + 0.25 - 30 = 90.25 s after
    // it. The two advances below stop at 90.24 s and 90.26 s, one on each side.
    publish({withDisplay("a", DisplayToolKind::browser, false, close - 40, close - 30)});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    EXPECT_EQ(controller->state.phase, Phase::darkOn(close - 30));

    // The check is aimed at the last need plus the off time plus a quarter second.
    loop->advance(90.24);
    EXPECT_EQ(switchDowns, 0);
    EXPECT_EQ(controller->state.phase, Phase::darkOn(close - 30));
    loop->advance(0.02);
    EXPECT_EQ(switchDowns, 1);
    EXPECT_TRUE(controller->isAsleep());
    EXPECT_FALSE(controller->timer.isValid());
    EXPECT_EQ(agentScreenLines().back(), "agent screen auto: no agent needed the screen for 120 s; switching down to display sleep");

    // Asleep: an agent that needs the screen again does not wake the panel.
    publish({withDisplay("a", DisplayToolKind::screen, true, now(), {})});
    // Five more off times pass; a second switch-down here would mean that the new screen call had
    // started another hold.
    loop->advance(600);
    EXPECT_EQ(switchDowns, 1);
    EXPECT_EQ(controller->state.phase, Phase::asleep());
}

TEST_F(AgentScreenTest, AgentsThatKeepUsingTheScreenKeepThePanelOn) {
    controller->setActive(true, true);
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::screen, true, close - 1, {})});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    // A call in flight is needed right now, so the last need is the close itself and not the
    // call's start one second earlier.
    EXPECT_EQ(controller->state.phase, Phase::darkOn(close));

    // While the call is in flight each check finds it and aims again.
    loop->advance(600);
    EXPECT_EQ(switchDowns, 0);
    // Only the kind is compared, because each check that finds the call still in flight moves the
    // time of the last need on.
    EXPECT_EQ(controller->state.phase.kind, Phase::Case::darkOn);

    // The call ends now; a later preview call moves the last need on.
    const double ended = now();
    publish({withDisplay("a", DisplayToolKind::screen, false, close - 1, ended)});
    // While the panel is held, an update moves the last need at once, without waiting for the next
    // check.
    EXPECT_EQ(controller->state.phase, Phase::darkOn(ended));
    loop->advance(60);
    const double preview = now();
    publish({withDisplay("a", DisplayToolKind::preview, false, preview, preview)});
    EXPECT_EQ(controller->state.phase, Phase::darkOn(preview));
    // Counted from the preview call the check is due after 120.25 s: 120.2 s is too early, and the
    // further 0.1 s passes it.
    loop->advance(120.2);
    EXPECT_EQ(switchDowns, 0);
    loop->advance(0.1);
    EXPECT_EQ(switchDowns, 1);
}

TEST_F(AgentScreenTest, AnUpdateAfterTheOffTimeSwitchesDownWithoutWaitingForTheCheck) {
    controller->setActive(true, true);
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::browser, false, close - 40, close - 30)});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    // Wall time moves on while the check's awake clock stands still.
    loop->sleep(100);
    EXPECT_EQ(switchDowns, 0);
    // This thread has no display call, so it brings no new need and the old one decides.
    publish({thread("a", AgentActivity::running(), now())});
    EXPECT_EQ(switchDowns, 1);
    EXPECT_TRUE(controller->isAsleep());
}

// The controller subscribes only when both flags are true. A step that leaves that combined result
// unchanged must neither log nor subscribe again, as with the fifth step, where `active` goes
// false while auto is already off.
TEST_F(AgentScreenTest, SetActiveActsOnlyOnAChangeAndLogsIt) {
    struct Step { bool active; bool autoOn; bool subscribed; const char* line; };
    const std::vector<Step> steps = {
        {false, true, false, nullptr},
        {true, true, true, "agent screen: auto on"},
        {true, true, true, nullptr},
        {true, false, false, "agent screen: auto off"},
        {false, true, false, nullptr},
        {true, true, true, "agent screen: auto on"},
        {false, true, false, "agent screen: auto off"},
    };
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        controller->setActive(step.active, step.autoOn);
        if (step.line) expected.push_back(step.line);
        EXPECT_EQ(controller->subscription != nullptr, step.subscribed);
        // Turning off must remove the handler within the call itself; the loop is not run between
        // steps.
        EXPECT_EQ(agents->service->handlers.size(), step.subscribed ? 1u : 0u);
        EXPECT_EQ(agentScreenLines(), expected);
    }
    EXPECT_EQ(agents->made, 2) << "each turn on starts the monitor anew";
}

TEST_F(AgentScreenTest, TurningOnWhileTheMonitorRunsTakesTheLatestUpdateAtOnce) {
    // Another subscriber keeps the monitor running, so an update can be published before the
    // controller turns on.
    auto other = agents->service->subscribe([](const AgentActivityUpdate&) {});
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::screen, false, close - 5, close - 3)});
    controller->setActive(true, true);
    // The subscription consults the running monitor at the close.
    EXPECT_TRUE(controller->lidDidClose(true, true, close));
    EXPECT_EQ(controller->state.phase, Phase::darkOn(close - 3));
    other->cancel();
}

TEST_F(AgentScreenTest, TurningTheModuleOffMidSessionLetsGoWithoutSwitchingDown) {
    controller->setActive(true, true);
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::screen, true, close, {})});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    ASSERT_TRUE(controller->timer.isValid());

    // Turning off drops the hold as well as the subscription. If the timer survived, the advance
    // below would switch the panel down for a module that is off.
    controller->setActive(false, true);
    EXPECT_EQ(controller->state.phase, Phase::idle());
    EXPECT_FALSE(controller->timer.isValid());
    EXPECT_FALSE(agents->service->monitor) << "the last subscriber leaving stops the monitor";
    loop->advance(1000);
    EXPECT_EQ(switchDowns, 0);
    EXPECT_EQ(agentScreenLines().back(), "agent screen: auto off");

    // The next close consults no agents.
    EXPECT_FALSE(controller->lidDidClose(true, true, now()));
}

TEST_F(AgentScreenTest, AResetByTheDelegateCancelsThePendingCheck) {
    controller->setActive(true, true);
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::browser, false, close - 10, close - 10)});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    // The lid opens, or a switch-down was refused.
    controller->state.phase = Phase::idle();
    // Setting the phase from outside does not touch the timer. scheduleCheck brings the two back
    // in line, so whoever resets the phase has to call it afterwards.
    controller->scheduleCheck();
    EXPECT_FALSE(controller->timer.isValid());
    loop->advance(1000);
    EXPECT_EQ(switchDowns, 0);
    EXPECT_EQ(controller->state.phase, Phase::idle());
}

TEST_F(AgentScreenTest, AControllerThatIsGoneIgnoresItsCheckAndUpdates) {
    controller->setActive(true, true);
    const double close = now();
    publish({withDisplay("a", DisplayToolKind::screen, true, close, {})});
    ASSERT_TRUE(controller->lidDidClose(true, true, close));
    // The monitor is kept here so that it can still publish after its subscriber has gone.
    auto monitor = agents->last;
    controller.reset();
    loop->runUntilIdle();  // the released token unsubscribes on the next turn
    // Neither this late update nor the check that was pending may reach the released controller,
    // whose switch-down callback would still count.
    monitor->publish({});
    loop->advance(1000);
    EXPECT_EQ(switchDowns, 0);
}

}  // namespace
