// The status menu's agent row, filled from the Agent Status runtime the hub
// started, also while the menu is open. The switch itself is the runtime's
// (its tests are in the module's folder).

#include <QMenu>
#include <QWidgetAction>

#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRowView.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace {

using AgentAwareTest::thread;

// The fake agent service is made after the base SetUp and released after the base TearDown, so it
// is still there while the base class takes the app down. A test calls launch() before publish(),
// which needs a running monitor in fake->last.
class AgentStatusRow : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        StatusMenuTest::ensureQtApp();
        ArmingFixture::SetUp();
        fake = std::make_unique<AgentAwareTest::FakeAgentService>();
    }
    void TearDown() override {
        // The delegate can be null here, and so can its status item or menu. An open menu is
        // hidden before the base teardown starts.
        if (delegate) {
            auto* item = delegate->statusItem();
            if (item && item->menu()) item->menu()->hide();
        }
        ArmingFixture::TearDown();
        fake.reset();
    }

    void launch() { startWithModuleHub(); }
    void publish(std::vector<AgentThread> threads) {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on
        // without the update.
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

TEST_F(AgentStatusRow, TheOpenMenuFollowsAgentActivity) {
    prefs()->set("agentStatusEnabled", true);
    launch();
    EXPECT_TRUE(logged("agent status: module on"));
    EXPECT_TRUE(delegate->statusMenuState({}).agentStatus);
    delegate->installStatusItem();
    // The wait began 0.2 s ago, and the label checked below shows it as 1s, not 0s.
    publish({titled("fix tests", AgentActivity::waiting(WaitReason::approval), now() - 0.2)});

    QMenu& menu = *delegate->statusItem()->menu();
    delegate->rebuildStatusMenu(menu, "attached");
    const auto rows = describeMenu(menu);
    // Two leading spaces mark a row of the submenu and ## marks a section header, as describeMenu
    // writes them.
    const std::vector<std::string> agentRows = {"1 Waiting on You", "  ## Waiting on You", "  fix tests"};
    // The three rows must follow each other directly in this order; what else the menu holds does
    // not matter.
    ASSERT_NE(std::search(rows.begin(), rows.end(), agentRows.begin(), agentRows.end()), rows.end())
        << ::testing::PrintToString(rows);
    // QPointer turns null if the action is destroyed, where a plain pointer would dangle.
    QPointer<QAction> row = testProbe(delegate).statusMenuBuilder()->agentStatusMenuItem;
    ASSERT_TRUE(row && row->menu());
    // Index 0 is the section header, so the first thread stands at index 1.
    auto* entry = qobject_cast<QWidgetAction*>(row->menu()->actions().at(1));
    ASSERT_TRUE(entry);
    auto* view = dynamic_cast<AgentStatusRowView*>(entry->defaultWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->label()->visibleText().toStdString(), "fix tests   Claude \u00B7 Needs approval \u00B7 1s");

    // Without a rebuild, the remembered row takes every update.
    publish({titled("fix tests", AgentActivity::waiting(WaitReason::approval), now() - 5),
             titled("refactor", AgentActivity::running(), now() - 60)});
    // The title counts the working agents first, while the submenu lists the waiting section
    // first.
    EXPECT_EQ(row->text().toStdString(), "1 Working, 1 Waiting on You");
    EXPECT_EQ(describeMenu(*row->menu()),
              (std::vector<std::string>{"## Waiting on You", "fix tests", "---", "## Working", "refactor"}));

    // The provider choice applies at the next fill.
    prefs()->set("agentStatusProviders", "codex");
    // The same two threads are sent again only to cause that fill. With codex chosen neither of
    // them counts, so the title falls back to the empty text.
    publish(fake->last->threads);
    EXPECT_EQ(row->text().toStdString(), "No Agents Working");

    prefs()->set("agentStatusProviders", "both");
    prefs()->set("agentStatusEnabled", false);
    pump();
    EXPECT_FALSE(delegate->statusMenuState({}).agentStatus);
    EXPECT_EQ(row->text().toStdString(), "No Agents Working") << "off empties the row at once";
    delegate->rebuildStatusMenu(menu, "attached");
    EXPECT_FALSE(testProbe(delegate).statusMenuBuilder()->agentStatusMenuItem) << "and the next opening has no agent row";
}

}  // namespace
