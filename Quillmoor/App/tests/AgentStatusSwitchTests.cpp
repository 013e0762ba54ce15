// The Agent Status switch on the delegate and the status menu's agent row
// that follows the controller, also while the menu is open.

#include <QMenu>
#include <QWidgetAction>

#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRowView.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

using AgentAwareTest::thread;

// The tests work the switch through the preferences and read the result from
// delegate->agentStatus, the fake service and the log. The fake is made after the base SetUp and
// released after the base TearDown, so it outlasts the teardown of the app.
class AgentStatusSwitch : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        StatusMenuTest::ensureQtApp();
        ArmingFixture::SetUp();
        fake = std::make_unique<AgentAwareTest::FakeAgentService>();
    }
    void TearDown() override {
        if (delegate && delegate->statusItem && delegate->statusItem->menu()) delegate->statusItem->menu()->hide();
        ArmingFixture::TearDown();
        fake.reset();
    }

    // The delegate is used only after start(). The setting is then observed by an explicit call,
    // and pump() lets the stored value take effect before a test looks.
    void launch() {
        start();
        delegate->observeAgentStatusSetting();
        pump();
    }
    // Counts the on and off lines alike, as both begin with this text. Comparing the count before
    // and after a step also shows a line written twice, which a check that the text is in the log
    // would miss.
    size_t switchLines() {
        const std::string log = logText();
        size_t n = 0;
        // Each search starts one character past the last hit; from the hit itself it would find
        // the same line forever.
        for (size_t at = log.find("agent status: module "); at != std::string::npos;
             at = log.find("agent status: module ", at + 1))
            ++n;
        return n;
    }
    void publish(std::vector<AgentThread> threads) {
        ASSERT_TRUE(fake->last && fake->last->running);
        fake->last->publish(std::move(threads));
        pump();
    }
    static double now() { return Time::now().sinceReferenceDate; }
    static AgentThread titled(const std::string& title, AgentActivity activity, double since) {
        AgentThread t = thread(title, activity, since);
        t.title = title;
        return t;
    }

    std::unique_ptr<AgentAwareTest::FakeAgentService> fake;
};

TEST_F(AgentStatusSwitch, OnlyAChangeOfTheSwitchSubscribesOrUnsubscribes) {
    launch();
    ASSERT_FALSE(delegate->agentStatus.isActive());
    EXPECT_FALSE(fake->last) << "off at launch starts no monitor";

    // The steps build on each other: the switch is on from the first to the third, goes off in the
    // fourth and is still off in the fifth. Another order needs other expected values.
    const struct {
        const char* name;
        const char* key;
        bool value;
        bool active;
        const char* line;  // nullptr: no line, and the subscription is the one before
    } steps[] = {
        {"switched on", "agentStatusEnabled", true, true, "agent status: module on"},
        {"an unrelated preference", "lidCloseSoundEnabled", true, true, nullptr},
        {"the same value stored again", "agentStatusEnabled", true, true, nullptr},
        {"switched off", "agentStatusEnabled", false, false, "agent status: module off"},
        {"another unrelated preference", "keepAwakeEnabled", true, false, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Both values are taken before the change, so a step without a line can show that the
        // subscription is the same one and not a replacement.
        const auto before = delegate->agentStatus.subscription();
        const size_t lines = switchLines();
        prefs()->set(step.key, step.value);
        pump();
        EXPECT_EQ(delegate->agentStatus.isActive(), step.active);
        // The service holds a monitor exactly while the switch is on, so one left running after
        // the off step would show here.
        EXPECT_EQ(fake->service->monitor != nullptr, step.active);
        EXPECT_EQ(delegate->statusMenuState({}).agentStatus, step.active);
        if (step.line) {
            EXPECT_EQ(switchLines(), lines + 1);
            EXPECT_TRUE(logged(step.line));
        } else {
            EXPECT_EQ(switchLines(), lines);
            EXPECT_EQ(delegate->agentStatus.subscription(), before);
        }
    }
}

// The preference is stored before the launch, so no later change announces it; the launch itself
// has to read it.
TEST_F(AgentStatusSwitch, TheLaunchAppliesTheStoredSwitch) {
    prefs()->set("agentStatusEnabled", true);
    launch();
    EXPECT_TRUE(delegate->agentStatus.isActive());
    EXPECT_TRUE(logged("agent status: module on"));
}

TEST_F(AgentStatusSwitch, TheOpenMenuFollowsAgentActivity) {
    prefs()->set("agentStatusEnabled", true);
    launch();
    delegate->installStatusItem();
    // A wait of 0.2 s appears as 1s in the label checked below.
    publish({titled("fix tests", AgentActivity::waiting(WaitReason::approval), now() - 0.2)});

    QMenu& menu = *delegate->statusItem->menu();
    delegate->rebuildStatusMenu(menu, "attached");
    const auto rows = describeMenu(menu);
    const std::vector<std::string> agentRows = {"1 Waiting on You", "  ## Waiting on You", "  fix tests"};
    ASSERT_NE(std::search(rows.begin(), rows.end(), agentRows.begin(), agentRows.end()), rows.end())
        << ::testing::PrintToString(rows);
    QPointer<QAction> row = delegate->statusMenuBuilder->agentStatusMenuItem;
    ASSERT_TRUE(row && row->menu());
    // The section header takes index 0, so the first thread's widget is at index 1.
    auto* entry = qobject_cast<QWidgetAction*>(row->menu()->actions().at(1));
    ASSERT_TRUE(entry);
    auto* view = dynamic_cast<AgentStatusRowView*>(entry->defaultWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->label()->visibleText().toStdString(), "fix tests   Claude \u00B7 Needs approval \u00B7 1s");

    // Without a rebuild, the remembered row takes every update.
    publish({titled("fix tests", AgentActivity::waiting(WaitReason::approval), now() - 5),
             titled("refactor", AgentActivity::running(), now() - 60)});
    EXPECT_EQ(row->text().toStdString(), "1 Working, 1 Waiting on You");
    // This describes the submenu itself, so its rows lack the two-space indent they have in the
    // whole menu's description.
    EXPECT_EQ(describeMenu(*row->menu()),
              (std::vector<std::string>{"## Waiting on You", "fix tests", "---", "## Working", "refactor"}));

    // The provider choice applies at the next fill.
    prefs()->set("agentStatusProviders", "codex");
    // Publishing the unchanged threads causes the next fill, where the codex choice filters both
    // out.
    publish(fake->last->threads);
    EXPECT_EQ(row->text().toStdString(), "No Agents Working");

    prefs()->set("agentStatusProviders", "both");
    prefs()->set("agentStatusEnabled", false);
    pump();
    EXPECT_EQ(row->text().toStdString(), "No Agents Working") << "off empties the row at once";
    delegate->rebuildStatusMenu(menu, "attached");
    EXPECT_FALSE(delegate->statusMenuBuilder->agentStatusMenuItem) << "and the next opening has no agent row";
}

}  // namespace
