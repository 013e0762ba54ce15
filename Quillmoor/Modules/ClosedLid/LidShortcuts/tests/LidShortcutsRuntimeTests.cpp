// The Lid Shortcuts runtime with a fake runner and environment: which lid
// edges start which shortcut, when a fresh list is read first, and how long
// a started shortcut keeps automation arms away.

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsRuntime.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/tests/FakeShortcutsRunner.h"

#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

// Compared word for word in one test; the others only ask whether there is a refusal.
constexpr const char* refused = "a shortcut Lid Shortcuts started is running or just ended";

class LidShortcutsRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The closures read the fixture's members at each call, so a test can change the switch,
        // the clock or the names after the runtime is made and the runtime sees it. The switch
        // handler is kept so that a test can fire it itself.
        LidShortcutsRuntime::Environment env;
        env.isOn = [this] { return on; };
        env.now = [this] { return now; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.observeSwitch = [this](std::function<void()> handler) { switchHandler = std::move(handler); };
        env.names = [this] { return names; };
        runtime = LidShortcutsRuntime::make(env, library);
    }

    // Starts with a list already read.
    void startWithList(bool lidClosed, ShortcutList list) {
        // The list is in place before the start, so the first edge can be served from the cache.
        library->known = std::move(list);
        runtime->start(lidClosed);
        // Starting while on asks for a warming read. Answering it with the same list leaves no
        // read open, so reads seen later come from the test's own edges. While off there is none
        // to answer, hence the check.
        if (!runner->reads.empty()) runner->answer(library->known);
    }

    std::optional<std::string> refusal() { return runtime->automationArmRefusal(AutomationArmKind::url); }

    std::shared_ptr<FakeShortcutsRunner> runner = std::make_shared<FakeShortcutsRunner>();
    std::shared_ptr<LidShortcutsLibrary> library = std::make_shared<LidShortcutsLibrary>(runner);
    std::shared_ptr<LidShortcutsRuntime> runtime;
    bool on = true;
    double now = 100;
    LidShortcutsNames names{"Lid Closed", "Lid Opened"};
    std::vector<std::string> lines;
    std::function<void()> switchHandler;
};

TEST_F(LidShortcutsRuntimeTest, TheLidStateAtStartIsNoEdge) {
    startWithList(true, {"Lid Closed", "Lid Opened"});
    // The lid was already closed at the start, so the same state again is no change and the edge
    // count stays at 0.
    runtime->lidChanged(true, false, false);
    EXPECT_TRUE(runner->started.empty());
    EXPECT_EQ(runtime->policy.edgeSequence, 0);
    runtime->lidChanged(false, false, false);
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Opened"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"lid shortcuts: started Lid Opened"}));
    // The cache follows the Shortcuts app after a run from it.
    EXPECT_EQ(runner->reads.size(), 1u);
}

TEST_F(LidShortcutsRuntimeTest, EdgesWhileOffAreCountedAndRunNothing) {
    on = false;
    startWithList(false, {"Lid Closed"});
    runtime->lidChanged(true, true, false);
    runtime->lidChanged(false, true, false);
    // Edges are counted even while off, though they start nothing, read nothing and log nothing.
    EXPECT_EQ(runtime->policy.edgeSequence, 2);
    EXPECT_TRUE(runner->started.empty());
    EXPECT_TRUE(runner->reads.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(LidShortcutsRuntimeTest, TheListsOwnSpellingIsRun) {
    // An exact match wins even when a variant in another case is listed earlier; otherwise the
    // first match in list order is taken. "STRASSE ZU" finds "Straße Zu" only under full case
    // folding, where ß becomes ss; lowering letter by letter would miss it.
    const struct {
        const char* what;
        ShortcutList list;
        std::string name;
        std::optional<std::string> found;
    } cases[] = {
        {"exact", {"lid opened", "Lid Opened"}, "Lid Opened", "Lid Opened"},
        {"only in another case", {"Dim", "Lid Opened"}, "lid opened", "Lid Opened"},
        {"the first of two case variants", {"LID OPENED", "Lid Opened"}, "lid opened", "LID OPENED"},
        {"missing", {"Dim"}, "Lid Opened", std::nullopt},
        {"beyond ASCII", {"Straße Zu"}, "STRASSE ZU", "Straße Zu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findShortcut(c.list, c.name), c.found);
    }
    // Set after the runtime was made, which works because the names are asked for again at the
    // edge.
    names.opened = "lid opened";
    startWithList(true, {"Dim", "Lid Opened"});
    runtime->lidChanged(false, false, false);
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Opened"}));
}

TEST_F(LidShortcutsRuntimeTest, ANameNotCachedWaitsForAFreshList) {
    startWithList(false, {"Dim"});
    // The cache holds only "Dim", so the close has to read the list before it can decide, and
    // nothing starts until the answer.
    runtime->lidChanged(true, true, false);
    ASSERT_EQ(runner->reads.size(), 1u);
    EXPECT_TRUE(runner->started.empty());
    runner->answer(ShortcutList{"Dim", "Lid Closed"});
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Closed"}));

    // Still missing after the fresh read: nothing happens, nothing is logged, no further read.
    runtime->lidChanged(false, true, false);
    runner->answer(ShortcutList{"Dim"});
    EXPECT_EQ(runner->started.size(), 1u);
    EXPECT_TRUE(runner->reads.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"lid shortcuts: started Lid Closed"}));
}

TEST_F(LidShortcutsRuntimeTest, AnUnreadableListSkipsTheEdgeAndKeepsTheOldCache) {
    runtime->start(false);
    ASSERT_EQ(runner->reads.size(), 1u);  // warming at start
    // The failed warming read is not logged: the single line expected below comes from the edge,
    // whose shortcut was skipped because of its own failed read.
    runner->answer(std::nullopt);
    runtime->lidChanged(true, false, false);
    runner->answer(std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{"lid shortcuts: could not read the shortcuts list; Lid Closed not run"}));
    EXPECT_FALSE(library->known);
}

TEST_F(LidShortcutsRuntimeTest, AListThatArrivesAfterTheNextEdgeIsForgotten) {
    runtime->start(false);
    // An empty cached list makes both names unknown, so each of the two edges below needs a fresh
    // list.
    runner->answer(ShortcutList{});
    runtime->lidChanged(true, false, false);
    runtime->lidChanged(false, false, false);  // joins the read in flight
    ASSERT_EQ(runner->reads.size(), 1u);
    // One answer reaches both waiting edges. The close is no longer the latest edge by then, so
    // its shortcut is dropped although it is in the list, and only the opening's starts.
    runner->answer(ShortcutList{"Lid Closed", "Lid Opened"});
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Opened"}));
}

TEST_F(LidShortcutsRuntimeTest, AnEdgeWhoseShortcutStillRunsIsNotStartedAgain) {
    startWithList(false, {"Lid Closed", "Lid Opened"});
    runtime->lidChanged(true, false, false);
    // The opening's shortcut starts while the closing one still runs: a running shortcut blocks
    // its own edge, not the other.
    runtime->lidChanged(false, false, false);
    runtime->lidChanged(true, false, false);
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Closed", "Lid Opened"}));
    EXPECT_EQ(lines.back(), "lid shortcuts: Lid Closed is still running; not started again");
    // The index counts started runs, so 0 is the first close. Its end frees the edge, whatever the
    // status.
    runner->end(0, 2);
    EXPECT_EQ(lines.back(), "lid shortcuts: Lid Closed ended with status 2");
    // The lid has to open first, or the next call would be no change. The opening's own shortcut
    // has not ended, so this edge starts nothing.
    runtime->lidChanged(false, false, false);
    runtime->lidChanged(true, false, false);
    EXPECT_EQ(runner->started.back(), "Lid Closed");
}

TEST_F(LidShortcutsRuntimeTest, AutomationIsRefusedWhileAShortcutRunsAndFiveSecondsAfter) {
    startWithList(false, {"Lid Closed"});
    EXPECT_EQ(refusal(), std::nullopt);
    runtime->lidChanged(true, false, false);
    now += 2;
    runner->end(0, 0);
    // The shortcut starts at 100 and ends at 102, so the refusal lasts until 107: at 106.99 it
    // still holds, at 107 it is over. The times must rise, because asking also drops a run whose
    // wait has passed.
    const struct {
        double at;  // seconds after the start
        bool refuses;
    } checks[] = {{2, true}, {6.99, true}, {7, false}};
    for (const auto& c : checks) {
        SCOPED_TRACE(c.at);
        now = 100 + c.at;
        EXPECT_EQ(refusal().has_value(), c.refuses);
    }
    EXPECT_TRUE(runtime->policy.runs.empty());  // dropped for good
}

TEST_F(LidShortcutsRuntimeTest, ALongShortcutStopsHoldingAutomationAfterAMinute) {
    startWithList(false, {"Lid Closed", "Lid Opened"});
    runtime->lidChanged(true, false, false);
    // The run began at 100 and may hold automation for 60 seconds at most, so 159.9 is still
    // refused and 160 is not.
    now = 159.9;
    EXPECT_EQ(refusal(), std::string(refused));
    now = 160;
    EXPECT_EQ(refusal(), std::nullopt);
    // It still runs, so the next close does not start a second one.
    runtime->lidChanged(false, false, false);
    // Holding automation and still running are separate: the hold has lapsed, yet the unfinished
    // run keeps this close from starting a second copy.
    runtime->lidChanged(true, false, false);
    EXPECT_EQ(runner->started, (std::vector<std::string>{"Lid Closed", "Lid Opened"}));
    // The opening's run started at 160, so it reaches its 60 seconds exactly here. Ending now must
    // not add the usual five seconds, which would refuse until 225.
    now = 220;
    runner->end(0, 0);
    runner->end(1, 0);
    EXPECT_EQ(refusal(), std::nullopt);  // both started more than 60 s ago
}

TEST_F(LidShortcutsRuntimeTest, AShortcutThatCannotStartIsUndone) {
    startWithList(false, {"Lid Closed"});
    // The fake then returns false before it records anything, so no exit callback will ever come
    // for this run.
    runner->launchFails = true;
    runtime->lidChanged(true, false, false);
    EXPECT_EQ(lines.back(), "lid shortcuts: Lid Closed failed to launch");
    // The run has to be withdrawn at once. With no exit to clear it, a leftover entry would block
    // every later close.
    EXPECT_TRUE(runtime->running.empty());
    EXPECT_EQ(refusal(), std::nullopt);
}

TEST_F(LidShortcutsRuntimeTest, TurningTheModuleOnWarmsTheCacheOnce) {
    on = false;
    runtime->start(false);
    EXPECT_TRUE(runner->reads.empty());
    ASSERT_TRUE(switchHandler);
    // Set before the handler is called, because the handler gives no state of its own and the
    // runtime asks the environment.
    on = true;
    switchHandler();
    // The first call's read is still open, so the second one must not add another.
    switchHandler();
    EXPECT_EQ(runner->reads.size(), 1u);
    runner->answer(ShortcutList{"Lid Closed"});
    EXPECT_EQ(library->known, (ShortcutList{"Lid Closed"}));
}

TEST(LidShortcutNames, StoredNamesAreTrimmedAndTheLabelIsTheDefault) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    // A stored name of white space alone counts as none and reads as the label; quotes inside a
    // name are kept.
    const struct {
        std::optional<std::string> stored;
        std::string read;
    } cases[] = {
        {std::nullopt, "Lid Closed"},
        {"  Dim the Lights \n", "Dim the Lights"},
        {" \t\n", "Lid Closed"},
        {"Say \"hi\"", "Say \"hi\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        if (c.stored) defaults->set(LidShortcutEdges::closedNameKey.name, *c.stored);
        else defaults->removeObject(LidShortcutEdges::closedNameKey.name);
        EXPECT_EQ(lidShortcutName(LidShortcutEdge::closed, *defaults), c.read);
    }
    // The last case left a stored name behind, so the missing key below shows a real removal.
    setLidShortcutName("Lid Closed", LidShortcutEdge::closed, *defaults);
    EXPECT_FALSE(defaults->objectForKey(LidShortcutEdges::closedNameKey.name));
    // Differs from the label in case and spaces, so it is stored, and stored untrimmed: trimming
    // belongs to reading.
    setLidShortcutName(" lid closed ", LidShortcutEdge::closed, *defaults);
    EXPECT_EQ(defaults->stringForKey(LidShortcutEdges::closedNameKey.name), " lid closed ");
    EXPECT_EQ(lidShortcutName(LidShortcutEdge::opened, *defaults), "Lid Opened");
}

}  // namespace
