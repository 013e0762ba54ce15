// Agent Screen's runtime with a fake environment: the switch it follows, its
// answer at an armed close and its hold on the panel as a termination signal
// reads it, with a fake agent monitor and virtual time.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenRuntime.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

class AgentScreenRuntimeTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        defaults = Preferences::Defaults::standard();
        AgentScreenRuntime::Environment environment;
        environment.defaults = defaults;
        environment.now = [] { return Time::now().sinceReferenceDate; };
        environment.switchDown = [this](const std::string& trigger) { switchDowns.push_back(trigger); };
        runtime = AgentScreenRuntime::make(std::move(environment), AgentScreenAutoController::make(agents->service));
    }
    void releaseController() override { runtime.reset(); }

    // The core's steps of the closed lid's panel, as the hub hands them over.
    PanelStep panelStep(PanelStep::Phase phase) {
        PanelStep step{.phase = phase, .armed = phase == PanelStep::Phase::question};
        runtime->panelStep(step);
        return step;
    }
    bool keepsPanelOn() { return panelStep(PanelStep::Phase::question).keptOn; }
    bool mayHoldPanel() { return panelStep(PanelStep::Phase::atSignal).mayBeHeld; }

    void switchIs(bool on) {
        defaults->set(AgentScreenAuto::enabledKey, on);
        loop->runUntilIdle();
    }
    // An agent's screen call, in flight or ended now.
    void anAgentOnTheScreen(bool inFlight) {
        AgentThread t = thread("a", AgentActivity::running(), now());
        t.display = DisplayToolActivity{DisplayToolKind::screen, "mcp__computer__click", inFlight, now(),
                                        inFlight ? std::nullopt : std::optional<double>(now())};
        publish({t});
    }
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<AgentScreenRuntime> runtime;
    std::vector<std::string> switchDowns;
};

// The launch's step applies the stored switch; the hub's start after it
// must not apply it a second time.
TEST_F(AgentScreenRuntimeTest, TheStoredSwitchIsAppliedOnceThenFollowed) {
    defaults->set(AgentScreenAuto::enabledKey, true);
    LaunchStep features{.phase = LaunchStep::Phase::preferenceFeaturesStart};
    runtime->launchStep(features);
    runtime->start(false);
    loop->runUntilIdle();
    EXPECT_TRUE(runtime->followsAgents());
    EXPECT_EQ(timesLogged("agent screen: auto on"), 1u);
    switchIs(false);
    EXPECT_FALSE(runtime->followsAgents());
    EXPECT_EQ(timesLogged("agent screen: auto off"), 1u);
}

TEST_F(AgentScreenRuntimeTest, ItKeepsThePanelOnOnlyWithItsSwitchOnAndAnAgentOnTheScreen) {
    struct Row {
        const char* name;
        bool on;
        bool agent;
        bool keeps;
        // What the core is told when the panel is not kept on.
        std::string declined;
    };
    const std::vector<Row> rows = {
        {"on, an agent on the screen", true, true, true, ""},
        {"on, no agent", true, false, false, "agent screen auto: no agent needs the screen"},
        {"off, an agent on the screen", false, true, false, "agent screen access disabled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        defaults->set(AgentScreenAuto::enabledKey, row.on);
        runtime->start(false);
        // Off, it follows no agent at all.
        if (row.on) {
            if (row.agent) {
                anAgentOnTheScreen(true);
            } else {
                publish({});
            }
        }
        EXPECT_EQ(runtime->followsAgents(), row.on);
        const PanelStep question = panelStep(PanelStep::Phase::question);
        EXPECT_EQ(question.keptOn, row.keeps);
        EXPECT_EQ(question.declinedBecause, row.declined);
        EXPECT_EQ(runtime->phase().kind, row.keeps ? AgentScreenAuto::Phase::Case::darkOn : AgentScreenAuto::Phase::Case::idle);
    }
}

// A signal during a closed session reads whether the panel may still be on:
// with the switch on until the panel went to display sleep.
TEST_F(AgentScreenRuntimeTest, ThePanelMayBeHeldWhileTheSwitchIsOnUntilItSwitchesDown) {
    runtime->start(false);
    EXPECT_FALSE(mayHoldPanel()) << "switch off";
    switchIs(true);
    anAgentOnTheScreen(true);
    ASSERT_TRUE(keepsPanelOn());
    EXPECT_TRUE(mayHoldPanel());

    anAgentOnTheScreen(false);
    loop->advance(AgentScreenAuto::defaultOffSeconds + 1.5);
    loop->runUntilIdle();
    EXPECT_EQ(switchDowns, (std::vector<std::string>{"agent screen auto"}));
    EXPECT_TRUE(runtime->isAsleep());
    EXPECT_FALSE(mayHoldPanel());

    panelStep(PanelStep::Phase::released);
    EXPECT_EQ(runtime->phase(), AgentScreenAuto::Phase::idle());
    EXPECT_TRUE(mayHoldPanel()) << "released, no longer asleep";
}

}  // namespace
