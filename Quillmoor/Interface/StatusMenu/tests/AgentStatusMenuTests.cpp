/*
 * Checks the agent status submenu from its grouped rows down to the geometry of one row view. Most
 * tests go through the fixture: `fill` configures one menu action from a presentation and a fixed
 * clock, and `rowView` fetches the widget that this put into the submenu. The agent mark cache and
 * `agentMarkSource` are shared by all tests here, so the test that replaces the source has to put
 * the built-in one back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAccessible>
#include <QMenu>
#include <QWidgetAction>

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRowView.h"
#include "Quillmoor/Interface/StatusMenu/AgentStatusMenu.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using State = AgentStatusPresentation::State;

// The fixed clock, in seconds. Start times are written as offsets from it, so `now - 125` is an
// agent that has been in its state for 125 seconds.
constexpr double now = 800'000'000;

// The name fills the first two fields alike, so rows in one presentation should have different
// names.
AgentStatusPresentation::Row row(const std::string& name, State state, double since,
                                 AgentProvider provider = AgentProvider::claude) {
    return {name, name, provider, state, since};
}

class AgentStatusMenuTest : public StatusMenuTest::Fixture {
public:
    // The same action is configured on every call, which lets a test see what a second fill does
    // to a submenu that already exists.
    QAction& fill(const AgentStatusPresentation& presentation) {
        configureAgentStatusMenuRow(item, {presentation, now});
        return item;
    }
    // The index counts headers and separators as well as agent rows, and must lie within the
    // submenu. The result is null for an entry that is not a widget action or holds another kind
    // of widget.
    AgentStatusRowView* rowView(int index) {
        auto* action = qobject_cast<QWidgetAction*>(item.menu()->actions().at(index));
        return action ? dynamic_cast<AgentStatusRowView*>(action->defaultWidget()) : nullptr;
    }

    QMenu menu;
    QAction item{"Agents"};
};

// The title is shown as given and not counted from the rows: the second case says "1 Working"
// although two rows stand under that header. Running and background agents share one group.
TEST_F(AgentStatusMenuTest, SubmenuGroupsRowsBySection) {
    const struct {
        const char* name;
        AgentStatusPresentation presentation;
        Lines lines;
    } table[] = {
        {"no agents", {"No Agents Working", {}}, {"No Agents Working", "  Your agents show up here. [off]"}},
        {"two states: a header each, a separator between the groups, none before the first",
         {"1 Working, 1 Waiting on You",
          {row("fix tests", State::waiting(WaitReason::approval), now - 1),
           row("refactor", State::running(), now - 125, AgentProvider::codex),
           row("docs", State::background(), now - 7200, AgentProvider::opencode),
           row("old", State::stopped(StopReason::finished), now - 60)}},
         {"1 Working, 1 Waiting on You", "  ## Waiting on You", "  fix tests", "  ---", "  ## Working", "  refactor",
          "  docs", "  ---", "  ## Finished", "  old"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // Clearing deletes only actions the menu owns. The item belongs to the fixture, so it
        // survives and can be added again.
        menu.clear();
        menu.addAction(&fill(c.presentation));
        EXPECT_EQ(describeMenu(menu), c.lines);
    }
    // Refilling empties the kept submenu first.
    fill({"No Agents Working", {}});
    // The last table case left nine entries in the submenu; only the placeholder line may remain.
    EXPECT_EQ(item.menu()->actions().size(), 1);
}

// The spoken label carries the same parts as the visible text, with commas in place of the spacing
// and dots.
TEST_F(AgentStatusMenuTest, RowTextsAndAccessibilityLabels) {
    const struct {
        AgentStatusPresentation::Row row;
        std::string text;
        std::string spoken;
    } table[] = {
        {row("fix tests", State::waiting(WaitReason::approval), now - 0.2), "fix tests   Claude \u00B7 Needs approval \u00B7 1s",
         "fix tests, Claude, Needs approval, 1s"},
        {row("api", State::subagents(), now - 125, AgentProvider::grok), "api   Grok \u00B7 Subagents working \u00B7 2m",
         "api, Grok, Subagents working, 2m"},
        {row("site", State::stopped(StopReason::failed), now - 2 * 3600 - 5, AgentProvider::codex),
         "site   Codex \u00B7 Ended with an error \u00B7 2h", "site, Codex, Ended with an error, 2h"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        fill({"t", {c.row}});
        // Entry 0 is the group's header, so a lone agent is entry 1.
        auto* view = rowView(1);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->label()->visibleText().toStdString(), c.text);
        EXPECT_EQ(view->accessibleName().toStdString(), c.spoken);
    }
}

// Units are cut, not rounded: 3599 seconds is 59 whole minutes, and 90000 seconds, a day and an
// hour, is one day. Zero, negative and NaN inputs all end at the one-second minimum.
TEST_F(AgentStatusMenuTest, DurationsShowTheLargestWholeUnitOfAtLeastOneSecond) {
    const struct {
        double seconds;
        const char* text;
    } table[] = {
        {0.2, "1s"}, {0, "1s"}, {-30, "1s"}, {std::numeric_limits<double>::quiet_NaN(), "1s"}, {59.9, "59s"},
        {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {7200, "2h"}, {86399, "23h"}, {90000, "1d"}, {3 * 86400 + 7200, "3d"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(agentRowDuration(c.seconds), c.text);
    }
}

TEST_F(AgentStatusMenuTest, AgentMarksAreKeptTemplatesAndAMissingOneIsNotKept) {
    resetAgentMarkCache();
    for (auto provider : allCases<AgentProvider>()) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        const auto mark = agentMark(provider);
        ASSERT_TRUE(mark);
        EXPECT_TRUE(mark->isTemplate);
        EXPECT_DOUBLE_EQ(mark->size.height(), 14.0);
        EXPECT_EQ(mark->accessibilityDescription.toStdString(), AgentStatusPresentation::providerName(provider));
        // Equal cache keys mean that the second call returned the same pixel data and did not load
        // the mark again.
        EXPECT_EQ(agentMark(provider)->pixels.cacheKey(), mark->pixels.cacheKey());
    }

    resetAgentMarkCache();
    std::vector<std::string> asked;
    // The lambda holds a reference to `asked`, so it must be replaced before that vector goes out
    // of scope.
    agentMarkSource = [&](const std::string& name) -> std::optional<StatusImage> {
        asked.push_back(name);
        return std::nullopt;
    };
    EXPECT_FALSE(agentMark(AgentProvider::grok));
    agentMarkSource = builtInAgentMark;
    EXPECT_TRUE(agentMark(AgentProvider::grok)) << "a resource that appears later is found";
    // Just one name was recorded, because the second lookup already went to the built-in source.
    EXPECT_EQ(asked, Lines{"agent-mark-grok"});

    // A row without a mark still shows its text.
    resetAgentMarkCache();
    agentMarkSource = [](const std::string&) -> std::optional<StatusImage> { return std::nullopt; };
    fill({"t", {row("x", State::running(), now)}});
    // The source is restored before the assertions: a failing ASSERT leaves the test at once, and
    // later tests would then find no marks.
    agentMarkSource = builtInAgentMark;
    resetAgentMarkCache();
    ASSERT_TRUE(rowView(1));
    EXPECT_EQ(rowView(1)->label()->visibleText().toStdString(), "x   Claude \u00B7 Working \u00B7 1s");
}

TEST_F(AgentStatusMenuTest, RowViewLayout) {
    AgentStatusRowText text;
    text.runs.push_back({QString("a rather long agent name for a narrow menu   "), QFont(), Qt::black});
    text.runs.push_back({QString("Claude \u00B7 Working \u00B7 5m"), QFont(), Qt::gray});
    const auto mark = agentMark(AgentProvider::claude);
    ASSERT_TRUE(mark);
    std::unique_ptr<AgentStatusRowView> view(AgentStatusRowView::make(mark->pixels, text, "spoken"));
    // The fitting width can be fractional; rounding up keeps the last glyph from being cut.
    const int fitting = static_cast<int>(std::ceil(view->label()->fittingWidth()));
    // The label starts at 36 and keeps 14 free on its right. The 16-point mark is centred in the
    // 24-point height, which puts its top at (24 - 16) / 2 = 4.
    EXPECT_EQ(view->sizeHint(), QSize(fitting + 36 + 14, 24));
    EXPECT_EQ(view->size(), view->sizeHint());
    EXPECT_EQ(view->imageView()->geometry(), QRect(14, 4, 16, 16));
    EXPECT_EQ(view->label()->geometry().left(), 36);
    EXPECT_EQ(view->label()->visibleText(), text.plain()) << "at its own width nothing is cut";

    // The menu is narrower: the label is cut at its end and keeps 14 points free.
    view->show();
    view->resize(160, 24);
    // QRect's right() is left + width - 1, hence the added one to get the true edge.
    EXPECT_LE(view->label()->geometry().right() + 1, 160 - 14);
    const QString shown = view->label()->visibleText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
    // Without the ellipsis, what is shown must be an unchanged beginning of the full text.
    EXPECT_TRUE(text.plain().startsWith(shown.chopped(1)));
    // Wider than needed: the label stays at its fitting width.
    view->resize(fitting + 200, 24);
    EXPECT_EQ(view->label()->geometry().width(), fitting);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "spoken");
}

}  // namespace
