// The one runner of system tools, over the simulated Mac's own tools: how
// each way a tool can end reads in the result, with short deadlines.

#include "Platform/Foundation/Process.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Tools/Tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using Foundation::runTool;
using Foundation::ToolRun;
using Foundation::ToolRunOptions;
using Sim::Control::Result;

// A name a shell would take apart.
const std::string awkward = R"(Say "hi"; rm -rf ~ $(whoami) & 'it''s' `id` | > /tmp/x \ *)";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pid of the newest `shortcuts run`, once the tool has recorded it.
int newestShortcutRun() {
    // The tool records its run some time after launch, so this polls for about two seconds and
    // gives 0 when no run appears.
    for (int i = 0; i < 1000; ++i) {
        const auto runs = Tools::shortcutLibrary().runs;
        if (!runs.empty()) return runs.back().pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// Each test starts with two shortcuts: one with the awkward name, which runs to its end, and
// "Hang", which stays up until a signal ends it.
class RunTool : public SimTest::SimMacTest {
protected:
    void SetUp() override {
        SimTest::SimMacTest::SetUp();
        ASSERT_EQ(Tools::addShortcut({awkward}), Result::done);
        ASSERT_EQ(Tools::addShortcut({"Hang", true, 0}), Result::done);
    }
};

TEST_F(RunTool, EachWayAToolEndsReadsInTheResult) {
    const std::string flood(1024 * 1024, 'x');
    // Long enough for a tool to start and print under load, short for a test.
    const ToolRunOptions quick{.timeout = 0.3, .killGrace = 0.1};
    // The defaults describe a run whose pipe closed with nothing unusual, so a row names just what
    // differs. With no output given, the text is not compared, as in the rows that end in SIGKILL.
    struct Expected {
        std::optional<std::string> launchError;
        std::optional<int> exitStatus;
        std::optional<int> signal;
        bool timedOut = false;
        bool killed = false;
        bool overflowed = false;
        bool outputComplete = true;
        std::optional<std::string> output;
    };
    struct Case {
        const char* what;
        std::string tool;
        std::vector<std::string> arguments;
        std::optional<Tools::Fault> fault;  // on the tool
        ToolRunOptions options;
        Expected expected;
        // Done to the child while it runs.
        std::function<void()> meanwhile;
    };
    // The flood is 1 MiB against a limit of 64 KiB. Keeping the head must return the first 65536
    // bytes and still see exit status 0, because the rest is drained; the kill policy must end in
    // SIGKILL with timedOut false, as no deadline is involved.
    const std::vector<Case> cases = {
        {"exits 0", Tools::nvramPath, {"-p"}, Tools::Fault{.stdoutText = "BootPreference\t%00\n"}, {},
         {.exitStatus = 0, .output = "BootPreference\t%00\n"}},
        {"exits with a status, output kept", Tools::pmsetPath, {"-g", "custom"}, Tools::Fault{.exitStatus = 3, .stdoutText = "partial\n"}, {},
         {.exitStatus = 3, .output = "partial\n"}},
        {"standard error is dropped", Tools::nvramPath, {"-p"}, Tools::Fault{.stdoutText = "", .stderrText = "oops\n"}, {},
         {.exitStatus = 0, .output = ""}},
        {"standard error merged", Tools::nvramPath, {"-p"}, Tools::Fault{.stdoutText = "out\n", .stderrText = "oops\n"},
         {.mergesStandardError = true}, {.exitStatus = 0, .output = "out\noops\n"}},
        {"ended by another's signal", Tools::shortcutsPath, {"run", "Hang"}, std::nullopt, {.timeout = 10},
         {.signal = SIGHUP, .output = ""}, [] { ::kill(newestShortcutRun(), SIGHUP); }},
        {"hangs past the deadline and is terminated", Tools::pmsetPath, {"-g", "custom"},
         Tools::Fault{.hang = true, .stdoutText = "partial\n"}, quick, {.signal = SIGTERM, .timedOut = true, .output = "partial\n"}},
        {"ignores the termination and is killed", Tools::pmsetPath, {"-g", "custom"},
         Tools::Fault{.hang = true, .ignoreTerminate = true, .stdoutText = "partial\n"}, quick,
         {.signal = SIGKILL, .timedOut = true, .killed = true}},
        {"floods its output: the head is kept, the rest drained", Tools::tmutilPath, {"status"}, Tools::Fault{.stdoutText = flood},
         {.outputLimit = 64 * 1024}, {.exitStatus = 0, .overflowed = true, .output = flood.substr(0, 64 * 1024)}},
        {"floods its output: killed at once", Tools::tmutilPath, {"status"}, Tools::Fault{.stdoutText = flood},
         {.outputLimit = 64 * 1024, .overflow = ToolRunOptions::Overflow::kill}, {.signal = SIGKILL, .killed = true, .overflowed = true}},
        {"a missing tool starts nothing", Tools::tmutilPath, {"status"}, Tools::Fault{.missing = true}, {},
         {.launchError = "The file \xE2\x80\x9Ctmutil\xE2\x80\x9D doesn\xE2\x80\x99t exist.", .outputComplete = false, .output = ""}},
        {"a program that is no tool of the Mac", "/bin/sh", {"-c", "true"}, std::nullopt, {},
         {.launchError = "The file \xE2\x80\x9Csh\xE2\x80\x9D doesn\xE2\x80\x99t exist.", .outputComplete = false, .output = ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults and recorded runs outlast a row. A leftover fault would change the next tool's
        // behaviour, and a leftover run would hand newestShortcutRun the pid of an earlier child.
        for (const char* tool : {"pmset", "nvram", "tmutil", "shortcuts"}) Tools::clearFault(tool);
        Tools::clearShortcutRuns();
        if (c.fault) {
            // value() throws when a path has no tool name; the /bin/sh row carries no fault and so
            // never gets here.
            ASSERT_EQ(Tools::setFault(Tools::toolName(c.tool).value(), *c.fault), Result::done);
        }
        std::thread side;
        // This must start before runTool, which blocks until the child ends; the helper itself
        // waits for the child's pid to be recorded.
        if (c.meanwhile) side = std::thread(c.meanwhile);
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = runTool(c.tool, c.arguments, c.options);
        // Joined before the checks, since destroying a thread that is still joinable terminates
        // the program.
        if (side.joinable()) side.join();
        const auto& e = c.expected;
        EXPECT_EQ(run.launchError, e.launchError);
        EXPECT_EQ(run.exitStatus, e.exitStatus);
        EXPECT_EQ(run.signal, e.signal);
        EXPECT_EQ(run.timedOut, e.timedOut);
        EXPECT_EQ(run.killed, e.killed);
        EXPECT_EQ(run.overflowed, e.overflowed);
        EXPECT_EQ(run.outputComplete, e.outputComplete);
        if (e.output) {
            EXPECT_EQ(run.output, *e.output);
        }
        // Well below the 10 s timeout of the SIGHUP row, so that row cannot pass by running into
        // its deadline.
        EXPECT_LT(secondsSince(start), 3.0);
    }
}

TEST_F(RunTool, AnArgumentFullOfShellCharactersArrivesWhole) {
    EXPECT_EQ(runTool(Tools::shortcutsPath, {"run", awkward}).exitStatus, 0);
    // The tool refuses a name that came in two pieces.
    EXPECT_EQ(runTool(Tools::shortcutsPath, {"run", "Say", "hi"}).exitStatus, 64);
    const auto runs = Tools::shortcutLibrary().runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, awkward);
}

// A run that gives up at its deadline returns then; the tool is still asked
// to end, and killed when it ignores that, and reaped.
TEST_F(RunTool, GivingUpAtTheDeadlineStillEndsTheTool) {
    // The fault only makes the tool ignore SIGTERM; that it does not end by itself comes from the
    // "Hang" shortcut.
    ASSERT_EQ(Tools::setFault("shortcuts", {.ignoreTerminate = true}), Result::done);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = runTool(Tools::shortcutsPath, {"run", "Hang"}, {.timeout = 0.3, .killGrace = 0.3, .waitsAfterTimeout = false});
    // The kill is due at 0.3 + 0.3 = 0.6 s, so a run that waited for it would miss this 0.5 s
    // bound.
    EXPECT_LT(secondsSince(start), 0.3 + 0.2) << "no wait after the deadline";
    EXPECT_TRUE(run.timedOut);
    // The result describes the moment of return: SIGKILL has not been sent yet, and with the child
    // still alive there is no status to give.
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.terminationStatus(), std::nullopt);
    const int pid = newestShortcutRun();
    // Zero would mean that no run was recorded, and kill with pid 0 addresses the test's own
    // process group, so the probes below would tell nothing about the tool.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "still running: it ignores the termination";
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        // Signal 0 sends nothing and only asks whether the pid exists. A zombie still counts as
        // existing, so ESRCH shows that the child was reaped as well as killed. The loop allows
        // about two seconds, far more than the 0.3 s of grace.
        gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone) << "killed and reaped";
}

}  // namespace
