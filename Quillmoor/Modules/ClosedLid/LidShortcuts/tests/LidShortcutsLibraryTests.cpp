// The shortcut library's one read in flight, and the command line behind
// it with the simulated Mac's shortcuts tool: the list, a run with the
// name passed whole, failures and the list's time-out.

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsLibrary.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/tests/FakeShortcutsRunner.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(ShortcutList, OneNamePerLineTrimmedWithEmptyLinesDropped) {
    // The break cases include the UTF-8 forms of next line, line separator and paragraph
    // separator. Their literals are split before "e" and "f" because those letters are hex digits
    // and would be read as part of the escape. A CR LF pair may count as two breaks, since the
    // empty line between them is dropped. The no-break space is not trimmed.
    const struct {
        const char* what;
        std::string text;
        ShortcutList names;
    } cases[] = {
        {"mixed breaks and spaces", "Lid Closed\r\n  Dim the Lights \n\nLid Opened\n", {"Lid Closed", "Dim the Lights", "Lid Opened"}},
        {"duplicates stay", "A\nA\n", {"A", "A"}},
        {"empty", "", {}},
        {"tabs trimmed, inner spaces kept", "\t Say  hi\t\n", {"Say  hi"}},
        {"every break", "a\vb\fc\rd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g", {"a", "b", "c", "d", "e", "f", "g"}},
        {"a lone CR then LF", "a\r\rb", {"a", "b"}},
        {"other white space stays", "\xC2\xA0x\xC2\xA0", {"\xC2\xA0x\xC2\xA0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseShortcutList(c.text), c.names);
    }
}

TEST(ShortcutLibrary, OneReadServesEveryCallerInOrder) {
    auto runner = std::make_shared<FakeShortcutsRunner>();
    auto library = std::make_shared<LidShortcutsLibrary>(runner);
    std::vector<std::string> heard;
    // The first call starts the read and the other two join it. The name is captured by value
    // because the loop variable changes before any callback runs.
    for (const char* who : {"first", "second", "third"})
        library->refresh([&heard, who](const std::optional<ShortcutList>& list) { heard.push_back(std::string(who) + (list ? "" : " (none)")); });
    ASSERT_EQ(runner->reads.size(), 1u);
    ASSERT_TRUE(library->waiting);
    runner->answer(ShortcutList{"A"});
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(library->waiting);
    EXPECT_EQ(library->known, (ShortcutList{"A"}));

    // Without a continuation only the cache changes; an empty list is a list.
    library->refresh();
    // An empty list replaces {"A"} in the cache: it means the user has no shortcuts, which is
    // different from no list having been read.
    runner->answer(ShortcutList{});
    EXPECT_EQ(library->known, ShortcutList{});
    EXPECT_EQ(heard.size(), 3u);

    // A failed read keeps the last good list; its callers hear nothing.
    library->known = ShortcutList{"B"};
    library->refresh([&heard](const std::optional<ShortcutList>& list) { heard.push_back(list ? "a list" : "nothing"); });
    // The callback does run on a failure, with no list; "nothing" is the word the lambda records
    // for that. The cached {"B"} is left alone.
    runner->answer(std::nullopt);
    EXPECT_EQ(heard.back(), "nothing");
    EXPECT_EQ(library->known, (ShortcutList{"B"}));
}

// Runs the real command line against the simulated shortcuts tool, with a test loop whose clock
// moves only when told to.
class ShortcutsCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSupport::resetForTesting();
        loop.settleLimitSeconds = 0.05;
        // The order matters, as the list test expects the names back in the order they were added.
        for (const char* name : {"Lid Closed", "Lid Opened"}) ASSERT_EQ(Tools::addShortcut({name}), Sim::Control::Result::done);
    }

    // Reads the whole log anew on each call, so lines from earlier steps of a test are still in it
    // and the tests search for a line instead of comparing the text.
    static std::string log() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Reads the list through the background path, moving the clock a second
    // at a time until the answer is back.
    std::optional<ShortcutList> readInBackground(double maxSeconds) {
        bool done = false;
        std::optional<ShortcutList> got;
        // The command line object is a temporary that is gone after this statement, so the answer
        // has to arrive without it.
        ShortcutsCommandLine().list([&](std::optional<ShortcutList> list) {
            done = true;
            got = std::move(list);
        });
        // Each turn first lets pending work finish and moves the clock only when no answer came,
        // so a quick answer costs no simulated time. A limit of 30 allows 31 turns, enough for
        // time-outs at 10 and 11 seconds.
        for (double t = 0; t <= maxSeconds && !done; t += 1) {
            loop.runUntil([&] { return done; }, 0.2);
            if (!done) loop.advance(1);
        }
        EXPECT_TRUE(done);
        return got;
    }

    // Declared before the loop, so the home outlives it when the members are destroyed.
    TempHome home;
    Dispatch::TestLoop loop;
};

TEST_F(ShortcutsCommandLineTest, TheListComesBackOnTheMainQueue) {
    EXPECT_EQ(readInBackground(2), (ShortcutList{"Lid Closed", "Lid Opened"}));
}

TEST_F(ShortcutsCommandLineTest, AFailedListIsLoggedWithItsStatus) {
    ASSERT_EQ(Tools::setShortcutsListBehaviour(false, 1), Sim::Control::Result::done);
    EXPECT_EQ(readInBackground(2), std::nullopt);
    // The line break in the searched text pins the end of the status: without it "status 1" would
    // also match "status 15".
    EXPECT_NE(log().find("] lid shortcuts: shortcuts list ended with status 1\n"), std::string::npos) << log();

    // A tool that cannot be launched has no exit status, so this path logs its own line; the
    // caller gets no list either way.
    ASSERT_EQ(Tools::setFault("shortcuts", {.missing = true}), Sim::Control::Result::done);
    EXPECT_EQ(readInBackground(2), std::nullopt);
    EXPECT_NE(log().find("] lid shortcuts: the shortcuts tool failed to launch for list\n"), std::string::npos) << log();
}

TEST_F(ShortcutsCommandLineTest, AHungListIsTerminatedAfterTenSeconds) {
    ASSERT_EQ(Tools::setShortcutsListBehaviour(true, std::nullopt), Sim::Control::Result::done);
    const auto start = loop.clock().awakeNanos();
    EXPECT_EQ(readInBackground(30), std::nullopt);
    // Only a lower bound, because the clock moves in whole seconds and the answer may be noticed a
    // step late.
    EXPECT_GE(loop.clock().awakeNanos() - start, 10'000'000'000ull);
    // 15 is the number of SIGTERM, which shows that the tool was ended by the polite signal and
    // did not exit by itself.
    EXPECT_NE(log().find("] lid shortcuts: shortcuts list ended with status 15\n"), std::string::npos) << log();
}

TEST_F(ShortcutsCommandLineTest, AHungListThatIgnoresTheTerminationIsKilledASecondLater) {
    ASSERT_EQ(Tools::setShortcutsListBehaviour(true, std::nullopt), Sim::Control::Result::done);
    ASSERT_EQ(Tools::setFault("shortcuts", {.ignoreTerminate = true}), Sim::Control::Result::done);
    const auto start = loop.clock().awakeNanos();
    EXPECT_EQ(readInBackground(30), std::nullopt);
    // Ten seconds until the termination and one more until the kill; status 9 below is SIGKILL.
    EXPECT_GE(loop.clock().awakeNanos() - start, 11'000'000'000ull);
    EXPECT_NE(log().find("] lid shortcuts: shortcuts list ended with status 9\n"), std::string::npos) << log();
}

TEST_F(ShortcutsCommandLineTest, ARunGetsTheNameAsOneArgumentAndReportsItsStatus) {
    // Holds quotes, a semicolon, a variable and a pipe. A shell would split or expand them, so
    // getting the same name back shows that it travelled as one argument.
    const std::string name = R"(Lid "Closed"; echo $HOME | true)";
    ASSERT_EQ(Tools::addShortcut({name, false, 5}), Sim::Control::Result::done);
    std::optional<int> status;
    ASSERT_TRUE(ShortcutsCommandLine().run(name, [&](int s) { status = s; }));
    EXPECT_TRUE(loop.runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(status, 5);
    const auto runs = Tools::shortcutLibrary().runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, name);

    ASSERT_EQ(Tools::setFault("shortcuts", {.missing = true}), Sim::Control::Result::done);
    // A failed launch is reported at once by the return value, not through the exit callback.
    EXPECT_FALSE(ShortcutsCommandLine().run("Lid Closed", [](int) {}));
}

}  // namespace
