/*
 * Feeds hand-made inputs to a StatusMenuBuilder and reads the finished menu back as lines of text,
 * in which "---" is a separator, "[off]" a disabled row, "[x]" a ticked one, and leading spaces
 * mark a submenu. Module rows travel in `inputs.board.rows` as functions that return their model
 * inside a `std::any`, so a build and a later `refreshRow` each ask for current values. The
 * builder keeps pointers to some of the rows it made, and these are empty when the row is not in
 * the menu. Triggered rows run the StatusMenuActions functions or those in the row's model, which
 * the fixture records in `calls`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>

#include <QApplication>
#include <QMenu>

#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Built field by field: nested designated initialisers of a std::set trip
// a false maybe-uninitialized warning in GCC 12.
StatusMenuInputs inputsFor(bool pending, bool armed, ArmedRowModel armedRow = {}) {
    StatusMenuInputs inputs;
    inputs.state.kernelRestorePending = pending;
    inputs.state.armed = armed;
    // The default row model stands for arming by hand for one close; tests set `persistent`,
    // `homeServer` or `capsLock` to leave that case.
    inputs.armed = armedRow;
    return inputs;
}

// One menu is rebuilt again and again within a test, as in use, so rows left over from an earlier
// build would show up in the next one. `calls` gathers over the whole test, which lets one
// comparison at the end check both what ran and in what order.
class StatusMenuBuilderTest : public StatusMenuTest::Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        StatusMenuActions actions;
        actions.retryRestore = [this] { calls.push_back("retry"); };
        actions.disarm = [this] { calls.push_back("disarm"); };
        actions.armForNextClose = [this] { calls.push_back("arm"); };
        actions.openSettings = [this] { calls.push_back("settings"); };
        actions.quit = [this] { calls.push_back("quit"); };
        builder = std::make_unique<StatusMenuBuilder>(actions);
    }

    // Rebuilds the shared menu in place and returns its lines. The default reason is the one
    // logged when the menu opens.
    Lines build(const StatusMenuInputs& inputs, const std::string& reason = "attached") {
        builder->rebuild(menu, inputs, reason);
        return describeMenu(menu);
    }
    // Shows the row at `kind` with the model `make` gives at each fill.
    template <class Model>
    static void fill(StatusMenuInputs& inputs, ModuleMenuRowKind kind, std::function<Model()> make) {
        // The `std::any` holds exactly `Model`, and a row asking for another type finds nothing.
        // Callers have to name `Model` themselves, because it cannot be deduced from a lambda. A
        // `make` that captures by reference lets a test change the model after the build.
        inputs.board.rows[kind] = {.kind = kind, .shown = true, .model = [make]() -> std::any { return make(); }};
    }
    FinishWorkMenuModel finishWorkModel(std::string statusLine, bool handedOff = false) {
        return {.statusLine = std::move(statusLine), .handedOff = handedOff,
                .handOff = [this] { calls.push_back("finishWork"); }};
    }
    // The model with the recording actions.
    KeepAwakeMenuModel withActions(KeepAwakeMenuModel model) {
        model.start = [this](const std::string& token) { calls.push_back("keepAwake " + token); };
        model.stop = [this] { calls.push_back("stopKeepAwake"); };
        model.subscribeAgents = [this] { ++subscriptions; };
        return model;
    }
    // Looks at the given menu's own rows, not inside submenus, and returns the first with this
    // title, or null. The Keep Awake choices therefore need their submenu passed in.
    QAction* find(const QMenu& in, const std::string& title) {
        for (QAction* a : in.actions())
            if (a->text().toStdString() == title) return a;
        return nullptr;
    }

    QMenu menu;
    // Declared after `menu`, so it is destroyed before the menu it fills.
    std::unique_ptr<StatusMenuBuilder> builder;
    std::vector<std::string> calls;
    int subscriptions = 0;
};

TEST_F(StatusMenuBuilderTest, RowsForEachArmingState) {
    // With a restore pending and nothing armed there is no arming row at all, just the retry. When
    // armed, the pending rows come first and the armed row follows in a section of its own.
    const struct {
        const char* name;
        StatusMenuInputs inputs;
        Lines lines;
    } table[] = {
        {"disarmed", inputsFor(false, false), {"Arm for Next Close", "---", "Settings\u2026", "---", "Quit Quillmoor"}},
        {"armed for one close", inputsFor(false, true),
         {"Armed for Next Close", "---", "Settings\u2026", "---", "Quit Quillmoor"}},
        {"armed until disarmed", inputsFor(false, true, {.persistent = true}),
         {"Armed", "---", "Settings\u2026", "---", "Quit Quillmoor"}},
        {"restore pending while disarmed", inputsFor(true, false),
         {"Lid sleep restoration pending [off]", "Retry Now", "---", "Settings\u2026", "---", "Quit Quillmoor"}},
        {"restore pending while armed", inputsFor(true, true),
         {"Lid sleep restoration pending [off]", "Retry Now", "---", "Armed for Next Close", "---", "Settings\u2026",
          "---", "Quit Quillmoor"}},
        {"home server holds the session", inputsFor(false, true, {.homeServer = true}),
         {"Home Server, Always Armed [off]", "---", "Settings\u2026", "---", "Quit Quillmoor"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build(row.inputs), row.lines);
        // The builder keeps a pointer only to an armed row that can be clicked. The home server
        // row is disabled and takes its place, so the pointer is empty there even though the
        // session is armed.
        EXPECT_EQ(builder->armedMenuItem != nullptr, row.inputs.state.armed && !row.inputs.armed.homeServer);
    }
}

TEST_F(StatusMenuBuilderTest, EveryRowGivesEightSectionsAndModuleItemsInSlotOrder) {
    // The test holds these two actions itself; the menu only shows them.
    auto timer = std::make_shared<QAction>("Sleep in 20 min");
    auto cleaning = std::make_shared<QAction>("Cleaning Lock");
    auto inputs = inputsFor(false, true);
    inputs.state.agentStatus = inputs.state.finishWork = inputs.state.keepAwake = true;
    // Listed out of slot order, with an empty item among them: the builder has to sort by slot and
    // skip the null without leaving a stray separator.
    inputs.moduleItems = {{ModuleMenuSlot::cleaningLock, cleaning},
                          {ModuleMenuSlot::sleepTimer, timer},
                          {ModuleMenuSlot::stayActiveStatus, nullptr}};
    fill<AgentStatusMenuModel>(inputs, ModuleMenuRowKind::agentStatus,
                               [] { return AgentStatusMenuModel{.presentation = {.title = "No Agents"}}; });
    fill<FinishWorkMenuModel>(inputs, ModuleMenuRowKind::finishWork, [this] { return finishWorkModel("Nothing running"); });
    fill<KeepAwakeMenuModel>(inputs, ModuleMenuRowKind::keepAwake, [this] { return withActions({}); });
    build(inputs);
    const auto actions = menu.actions();
    int separators = 0;
    // Eight sections of one row each with seven separators between them make 15 entries, with rows
    // at the even places. The armed row is at 0 and the three module rows at 2, 4 and 6, which
    // puts the sleep timer at 8, the cleaning lock at 10, Settings at 12 and Quit at 14.
    for (QAction* a : actions) separators += a->isSeparator();
    EXPECT_EQ(separators, 7);
    EXPECT_EQ(actions.back()->text().toStdString(), "Quit Quillmoor");
    EXPECT_EQ(actions[actions.size() - 3]->text().toStdString(), "Settings\u2026");
    EXPECT_EQ(actions[8], timer.get());
    EXPECT_EQ(actions[10], cleaning.get());
    // A module item survives the rebuild that removes it from the menu.
    build(inputsFor(false, false));
    // Reading the text would touch a dead object if the rebuild had deleted the action along with
    // the builder's own rows.
    EXPECT_EQ(timer->text().toStdString(), "Sleep in 20 min");
}

TEST_F(StatusMenuBuilderTest, ItemsCallTheirActions) {
    // Pending and armed together put the retry row and the armed row in one menu, so a single
    // build covers four of the five actions.
    build(inputsFor(true, true));
    find(menu, "Retry Now")->trigger();
    builder->armedMenuItem->trigger();
    find(menu, "Settings\u2026")->trigger();
    QAction* quit = find(menu, "Quit Quillmoor");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    // The arming row shows only while disarmed, so it needs a second build. `quit` is not used
    // past this point, since the rows are made anew.
    build(inputsFor(false, false));
    find(menu, "Arm for Next Close")->trigger();
    EXPECT_EQ(calls, (Lines{"retry", "disarm", "settings", "quit", "arm"}));
}

TEST_F(StatusMenuBuilderTest, ArmedRowColoursFollowTheHighlight) {
    // Arming by Caps Lock changes neither the row's words nor its colour here: the text is drawn
    // in the plain armed colour, although the status icon has a separate Caps Lock colour.
    build(inputsFor(false, true, {.capsLock = true}));
    EXPECT_EQ(builder->armedRowTitle().toStdString(), "Armed for Next Close");
    EXPECT_EQ(builder->armedRowTextColor(), StatusIcon::armedColor.toQColor());
    // Emitted by hand in place of a pointer moving over the menu. The builder compares the hovered
    // action with its armed row, so hovering another row takes the highlight away again.
    emit menu.hovered(builder->armedMenuItem.data());
    EXPECT_TRUE(builder->armedRowHighlighted());
    EXPECT_EQ(builder->armedRowTextColor(), QApplication::palette().color(QPalette::HighlightedText));
    emit menu.hovered(find(menu, "Settings\u2026"));
    EXPECT_FALSE(builder->armedRowHighlighted());
    EXPECT_EQ(builder->armedRowTextColor(), StatusIcon::armedColor.toQColor());
    // Once the menu closed, highlighting no longer reaches the row.
    builder->menuDidClose();
    EXPECT_FALSE(builder->armedMenuItem);
    // The first place is where the armed row was built, so this hover would highlight it if the
    // builder still followed the menu.
    emit menu.hovered(menu.actions().front());
    EXPECT_FALSE(builder->armedRowHighlighted());
}

TEST_F(StatusMenuBuilderTest, FinishWorkRow) {
    auto inputs = inputsFor(false, false);
    inputs.state.finishWork = true;
    fill<FinishWorkMenuModel>(inputs, ModuleMenuRowKind::finishWork, [this] { return finishWorkModel("2 agents working"); });
    build(inputs);
    QAction* row = builder->finishWorkMenuItem;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text().toStdString(), "Finish Work, Then Sleep\n2 agents working");
    EXPECT_TRUE(row->isEnabled());
    row->trigger();
    // Changes the existing action in place, as is needed when the menu is open. Handed off means
    // ticked and disabled.
    builder->configureFinishWorkRow(*row, finishWorkModel("Handed off", true));
    EXPECT_TRUE(row->isChecked());
    EXPECT_FALSE(row->isEnabled());
    // QAction ignores `trigger` while disabled, so `calls` keeps the single entry from the first
    // trigger.
    row->trigger();
    EXPECT_EQ(calls, Lines{"finishWork"});
}

TEST_F(StatusMenuBuilderTest, KeepAwakeSubmenu) {
    KeepAwakeMenuModel model;
    auto inputs = inputsFor(false, false);
    inputs.state.keepAwake = true;
    // Captures `model` by reference, so each assignment below shows up in the next build without
    // filling the row again.
    fill<KeepAwakeMenuModel>(inputs, ModuleMenuRowKind::keepAwake, [&] { return withActions(model); });

    model.canStart = false;  // lid closed or too hot
    auto lines = build(inputs);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 9),
              (Lines{"Keep Awake", "  Indefinitely [off]", "  1 Hour [off]", "  2 Hours [off]", "  4 Hours [off]",
                     "  ---", "  While Agents Work [off]"}));

    // 60 minutes ticks "1 Hour", while the end shown in the title comes from the 1800 seconds
    // left, half an hour from now.
    model = {.session = KeepAwakeMenuModel::Session::timed, .sessionMinutes = 60, .secondsRemaining = 1800,
             .anyAgentWorking = false};
    lines = build(inputs);
    // The end as hours and minutes, never with seconds.
    EXPECT_EQ(lines[2].rfind("Awake Until ", 0), 0u) << lines[2];
    EXPECT_GT(lines[2].size(), std::string("Awake Until ").size());
    // The end depends on the time of the run, so the test checks its form: a single colon means
    // hours and minutes, where seconds would add a second one.
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ':'), 1) << lines[2];
    // A running session adds a separator and "Turn Off" at the end. The agents choice stays
    // disabled because no agent is working.
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 11),
              (Lines{"  Indefinitely", "  1 Hour [x]", "  2 Hours", "  4 Hours", "  ---", "  While Agents Work [off]",
                     "  ---", "  Turn Off"}));
    // One subscription for each of the two builds, not one for each row or choice.
    EXPECT_EQ(subscriptions, 2);

    // Found by the line just read, since the title contains a time that the test cannot know
    // beforehand.
    QMenu* submenu = find(menu, lines[2])->menu();
    ASSERT_TRUE(submenu);
    std::vector<std::string> tokens;
    for (QAction* a : submenu->actions())
        if (!a->data().toString().isEmpty()) tokens.push_back(a->data().toString().toStdString());
    EXPECT_EQ(tokens, (Lines{"indefinitely", "60m", "120m", "240m", "whileAgentsWork"}));
    find(*submenu, "2 Hours")->trigger();
    find(*submenu, "Turn Off")->trigger();

    // Updates the choice in the menu already built. It needs both a model that can start and a
    // working agent: here both hold, and in the second call `canStart` is false.
    builder->refreshAgentsWorkItem(withActions({.canStart = true, .anyAgentWorking = true}));
    ASSERT_TRUE(builder->keepAwakeAgentsMenuItem);
    EXPECT_TRUE(builder->keepAwakeAgentsMenuItem->isEnabled());
    builder->keepAwakeAgentsMenuItem->trigger();
    builder->refreshAgentsWorkItem(withActions({.canStart = false, .anyAgentWorking = true}));
    EXPECT_FALSE(builder->keepAwakeAgentsMenuItem->isEnabled());
    // A model that cannot start never enables the choice.
    builder->refreshAgentsWorkItem({.canStart = true, .anyAgentWorking = true});
    EXPECT_FALSE(builder->keepAwakeAgentsMenuItem->isEnabled());
    EXPECT_EQ(calls, (Lines{"keepAwake 120m", "stopKeepAwake", "keepAwake whileAgentsWork"}));

    model = {.session = KeepAwakeMenuModel::Session::whileAgentsWork};
    EXPECT_EQ(build(inputs)[2], "Awake While Agents Work");
    model = {.session = KeepAwakeMenuModel::Session::indefinitely};
    EXPECT_EQ(build(inputs)[2], "Awake Indefinitely");
}

TEST_F(StatusMenuBuilderTest, OpenRowsFollowTheirRuntimesChanges) {
    // The row functions below read these locals by reference, so changing them later stands in for
    // the runtimes changing while the menu is open.
    std::string agents = "2 Agents Working";
    std::string line = "2 agents working";
    KeepAwakeMenuModel keepAwake = withActions({.anyAgentWorking = false});
    auto inputs = inputsFor(false, false);
    inputs.state.agentStatus = inputs.state.finishWork = inputs.state.keepAwake = true;
    fill<AgentStatusMenuModel>(inputs, ModuleMenuRowKind::agentStatus,
                               [&] { return AgentStatusMenuModel{.presentation = {.title = agents}}; });
    fill<FinishWorkMenuModel>(inputs, ModuleMenuRowKind::finishWork, [&] { return finishWorkModel(line); });
    fill<KeepAwakeMenuModel>(inputs, ModuleMenuRowKind::keepAwake, [&] { return keepAwake; });
    build(inputs);
    ASSERT_TRUE(builder->agentStatusMenuItem && builder->finishWorkMenuItem && builder->keepAwakeAgentsMenuItem);
    EXPECT_FALSE(builder->keepAwakeAgentsMenuItem->isEnabled());

    agents = "1 Agent Working";
    line = "1 agent working";
    keepAwake.anyAgentWorking = true;
    // Each refresh asks the row's function for a new model and updates the row already in the
    // menu, without a rebuild.
    for (const auto& [kind, row] : inputs.board.rows) builder->refreshRow(row);
    EXPECT_EQ(builder->agentStatusMenuItem->text().toStdString(), "1 Agent Working");
    EXPECT_EQ(builder->finishWorkMenuItem->text().toStdString(), "Finish Work, Then Sleep\n1 agent working");
    EXPECT_TRUE(builder->keepAwakeAgentsMenuItem->isEnabled());

    // A menu without the rows has nothing to refresh.
    build(inputsFor(false, false));
    // These rows come from the earlier board and still give models, but the builder's pointers are
    // empty after the second build, so the menu stays as it was.
    for (const auto& [kind, row] : inputs.board.rows) builder->refreshRow(row);
    EXPECT_EQ(describeMenu(menu), (Lines{"Arm for Next Close", "---", "Settings…", "---", "Quit Quillmoor"}));
}

TEST_F(StatusMenuBuilderTest, ARowWithoutAModelOfItsTypeShowsEmptyAndSaysSo) {
    // Two ways to have no usable model: an empty function, which must not be called, and a
    // function whose `std::any` holds another row's type.
    const struct {
        const char* name;
        std::function<std::any()> model;
    } table[] = {
        {"no model", nullptr},
        {"another place's model", [] { return std::any(KeepAwakeMenuModel{}); }},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // The log keeps growing across both cases, so the earlier lines are counted first and only
        // the new ones are compared below.
        const size_t logged = logLines("status: row").size();
        auto inputs = inputsFor(false, false);
        inputs.state.finishWork = true;
        inputs.board.rows[ModuleMenuRowKind::finishWork] = {.kind = ModuleMenuRowKind::finishWork, .shown = true,
                                                            .model = c.model};
        build(inputs);
        ASSERT_TRUE(builder->finishWorkMenuItem);
        // The title keeps its line break with an empty status line after it, so the row is still
        // there, just without a status.
        EXPECT_EQ(builder->finishWorkMenuItem->text().toStdString(), "Finish Work, Then Sleep\n");
        // There is no `handOff` to run, so a trigger must pass without effect.
        builder->finishWorkMenuItem->trigger();
        EXPECT_TRUE(calls.empty());
        const auto lines = logLines("status: row");
        // `std::min` keeps the start of the range inside the vector even if fewer lines come back
        // than before. Exactly one new line is expected for each build.
        EXPECT_EQ(Lines(lines.begin() + std::min(logged, lines.size()), lines.end()),
                  Lines{"status: row finishWork has no model"});
    }
}

TEST_F(StatusMenuBuilderTest, OnlyAnOpeningMenuFollowsTheAgents) {
    auto inputs = inputsFor(false, false);
    inputs.state.keepAwake = true;
    fill<KeepAwakeMenuModel>(inputs, ModuleMenuRowKind::keepAwake, [this] { return withActions({}); });
    // Stands for a fill made ahead of opening, such as the one at set-up. Subscribing then would
    // follow the agents for a menu nobody is looking at.
    inputs.opening = false;
    build(inputs, "setup");
    EXPECT_EQ(subscriptions, 0);
    inputs.opening = true;
    build(inputs);
    EXPECT_EQ(subscriptions, 1);
}

TEST_F(StatusMenuBuilderTest, RebuildLogLine) {
    // Default inputs are enough for a build: each flag is off, which gives `active=false` in the
    // first line. The second build sets `applicationActive` and takes the default reason, so the
    // two lines show that both values come from the call.
    build({}, "setup");
    auto active = inputsFor(false, false);
    active.applicationActive = true;
    build(active);
    EXPECT_EQ(logLines("status: menu"), (Lines{"status: menu (native setup, active=false, window=false)",
                                               "status: menu (native attached, active=true, window=false)"}));
}

}  // namespace
