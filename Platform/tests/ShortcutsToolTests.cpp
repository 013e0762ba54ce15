// The simulated Mac's shortcuts tool and the processes that run it: the
// user's library listed one name per line, a run that receives the name as
// one argument, shortcuts and lists that hang or fail, a missing tool, and
// a termination that only ever reaches the child it was meant for.

#include "Platform/Foundation/Process.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Tools/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

using Foundation::Process;
using Sim::Control::Result;

// A name a shell would take apart.
const std::string awkward = R"(Say "hi"; rm -rf ~ $(whoami) & 'quoted')";

struct Ran {
    int status = -1;
    std::string output;
};

Ran runTool(const std::vector<std::string>& arguments) {
    auto p = Process::make(Tools::shortcutsPath, arguments);
    p->pipesStandardOutput = true;
    if (auto error = p->launch()) return {-2, *error};
    Ran r;
    r.output = p->readStandardOutputToEnd();
    r.status = p->waitUntilExit();
    return r;
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return condition();
}

class ShortcutsTool : public SimTest::SimMacTest {
protected:
    void SetUp() override {
        SimTest::SimMacTest::SetUp();
        for (const char* name : {"Lid Closed", "Lid Opened", "Lid Opened"}) ASSERT_EQ(Tools::addShortcut({name}), Result::done);
        ASSERT_EQ(Tools::addShortcut({awkward}), Result::done);
    }
};

TEST_F(ShortcutsTool, ListPrintsTheLibraryOneNamePerLine) {
    const Ran r = runTool({"list"});
    EXPECT_EQ(r.status, 0);
    // A name added twice keeps its place.
    EXPECT_EQ(r.output, "Lid Closed\nLid Opened\n" + awkward + "\n");
}

TEST_F(ShortcutsTool, RunGetsTheNameWholeAndEndsWithTheShortcutsStatus) {
    EXPECT_EQ(runTool({"run", awkward}).status, 0);
    ASSERT_EQ(Tools::setShortcutBehaviour("Lid Closed", false, 3), Result::done);
    EXPECT_EQ(runTool({"run", "Lid Closed"}).status, 3);
    EXPECT_EQ(runTool({"run", "No Such Shortcut"}).status, 1);
    // A name split in two would not be one shortcut.
    EXPECT_EQ(runTool({"run", "Lid", "Closed"}).status, 64);

    const auto library = Tools::shortcutLibrary();
    ASSERT_EQ(library.runs.size(), 2u);
    EXPECT_EQ(library.runs[0].name, awkward);
    EXPECT_EQ(library.runs[1].name, "Lid Closed");
    std::vector<std::string> traced;
    for (const auto& e : Sim::readTrace())
        if (e.call == "shortcuts run") traced.push_back(e.detail + " -> " + e.result);
    EXPECT_EQ(traced, (std::vector<std::string>{R"("Say \"hi\"; rm -rf ~ $(whoami) & 'quoted'" -> 0)", R"("Lid Closed" -> 3)",
                                                 R"("No Such Shortcut" -> no such shortcut)"}));
}

TEST_F(ShortcutsTool, AHungShortcutRunsUntilTerminatedAndEndsWithTheSignal) {
    ASSERT_EQ(Tools::setShortcutBehaviour("Lid Opened", true, 0), Result::done);
    std::atomic<int> ended{-1};
    auto p = Process::make(Tools::shortcutsPath, {"run", "Lid Opened"});
    p->terminationHandler = [&ended](int status) { ended = status; };
    ASSERT_FALSE(p->launch());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(p->isRunning());
    p->terminate();
    ASSERT_TRUE(eventually([&] { return ended != -1; }));
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_EQ(p->terminationStatus(), SIGTERM);
}

TEST_F(ShortcutsTool, ListCanHangFailOrBeMissing) {
    ASSERT_EQ(Tools::setShortcutsListBehaviour(false, 4), Result::done);
    EXPECT_EQ(runTool({"list"}).status, 4);

    ASSERT_EQ(Tools::setShortcutsListBehaviour(true, std::nullopt), Result::done);
    auto p = Process::make(Tools::shortcutsPath, {"list"});
    p->pipesStandardOutput = true;
    ASSERT_FALSE(p->launch());
    std::thread stopper([p] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p->terminate();
    });
    EXPECT_EQ(p->readStandardOutputToEnd(), "");
    EXPECT_EQ(p->waitUntilExit(), SIGTERM);
    stopper.join();

    ASSERT_EQ(Tools::setShortcutsListBehaviour(false, std::nullopt), Result::done);
    ASSERT_EQ(Tools::setFault("shortcuts", {.missing = true}), Result::done);
    const Ran missing = runTool({"list"});
    EXPECT_EQ(missing.status, -2);
    EXPECT_EQ(missing.output, "The file \xE2\x80\x9Cshortcuts\xE2\x80\x9D doesn\xE2\x80\x99t exist.");
    ASSERT_EQ(Tools::clearFault("shortcuts"), Result::done);
    EXPECT_EQ(runTool({"list"}).status, 0);
}

TEST_F(ShortcutsTool, TerminatingAReapedChildSignalsNobody) {
    auto p = Process::make(Tools::shortcutsPath, {"run", "Lid Closed"});
    ASSERT_FALSE(p->launch());
    const int pid = p->processIdentifier();
    EXPECT_EQ(p->waitUntilExit(), 0);
    // Whatever holds that number now, this process no longer reaches it.
    p->terminate();
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(p->terminationStatus(), 0);
    EXPECT_NE(pid, 0);
}

// Older machines kept a missing shortcuts tool as a flag beside the library.
TEST_F(ShortcutsTool, AnOlderMachineFilesMissingFlagStillMeansMissing) {
    const auto file = Sim::stateDirectory() / "machine.json";
    Sim::Json machine;
    {
        std::ifstream in(file);
        machine = Sim::Json::parse(in);
    }
    machine["sections"]["tools"]["shortcuts"]["missing"] = true;
    machine["sections"]["tools"]["faults"].erase("shortcuts");
    std::ofstream(file) << machine.dump();

    const auto [status, text] = SimTest::runSim("status");
    EXPECT_NE(text.find("tool fault shortcuts: not installed\n"), std::string::npos) << text;
    EXPECT_FALSE(Tools::executable(Tools::shortcutsPath));
    EXPECT_EQ(runTool({"list"}).status, -2);
    // The next change keeps it as the tool's own fault, and `present` ends it.
    EXPECT_TRUE(Tools::shortcutLibrary().toolMissing);
    EXPECT_FALSE(Sim::snapshot()->sections["tools"]["shortcuts"].contains("missing"));
    EXPECT_EQ(SimTest::runSim("shortcuts present").second, "the shortcuts tool is back\n");
    EXPECT_EQ(runTool({"list"}).status, 0);
}

TEST_F(ShortcutsTool, TheCommandLineEditsTheLibraryAndShowsIt) {
    const struct {
        std::string args;
        int status;
        std::string says;
    } steps[] = {
        {"shortcuts add 'Dim the Lights'", 0, "added Dim the Lights"},
        {"shortcuts hang 'Dim the Lights'", 0, "Dim the Lights hangs"},
        {"shortcuts fail 'Lid Closed' --exit 2", 0, "Lid Closed fails"},
        {"shortcuts fail Nothing", 1, "no shortcut named Nothing"},
        {"shortcuts fail --list --exit 9", 0, "shortcuts list fails"},
        {"shortcuts fail 'Lid Closed' --exit 900", 2, "--exit needs a status from 0 to 255"},
        {"shortcuts remove 'Lid Opened'", 0, "removed Lid Opened"},
        {"shortcuts", 0, "Dim the Lights  (hangs)"},
        {"status", 0, R"(shortcuts: "Lid Closed" (exits 2), "Say \"hi\"; rm -rf ~ $(whoami) & 'quoted'", "Dim the Lights" (hangs))"},
        {"status", 0, "shortcuts tool: list exits 9"},
        {"shortcuts heal --list", 0, "shortcuts list works"},
        {"shortcuts missing", 0, "the shortcuts tool is gone"},
        {"status", 0, "tool fault shortcuts: not installed\n"},
        {"shortcuts", 0, "the shortcuts tool is missing"},
        {"shortcuts present", 0, "the shortcuts tool is back"},
        {"shortcuts present", 0, "the shortcuts tool is there already"},
        {"shortcuts add", 2, "shortcuts needs add"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.args);
        const auto [status, text] = SimTest::runSim(s.args);
        EXPECT_EQ(status, s.status) << text;
        EXPECT_NE(text.find(s.says), std::string::npos) << text;
    }
}

}  // namespace
