// quillmoor: URLs opened on the simulated Mac (`quillmoor-sim open-url`, the
// Mac's open tool) reach the real application the way `Quillmoor --open-url`
// does: into the running instance, or launched with the URL queued.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

namespace {

// Runs the simulator's command line tool as a process of its own and judges delivery by what the
// application leaves behind: its log, its pid file and the armed flag. A test either launches the
// application itself or registers its bundle so that the tool can start it. The tool's exit status
// and text tell only how the handover went, so the effects are awaited with eventually. Exact
// counts come after those waits, because they mean something only once the work has been logged.
class UrlDelivery : public RealAppTest {
protected:
    // quillmoor-sim's exit status and what it printed.
    static std::pair<int, std::string> sim(const std::string& args) {
        // The arguments are joined in unquoted, so the shell splits them into words and obeys
        // operators. The test that opens two URLs at once relies on this for its "&" and "wait".
        return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args);
    }
};

TEST_F(UrlDelivery, OpenedURLsReachTheRunningInstance) {
    // Until Quillmoor has run on this Mac, nothing opens its URLs.
    auto [code, text] = sim("open-url quillmoor:arm");
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("no application on this Mac opens quillmoor: URLs"), std::string::npos) << text;

    const pid_t pid = launch();
    // Both signs are needed before a URL is sent: the launch is logged, and the pid file names
    // this very child rather than some other process.
    ASSERT_TRUE(eventually([&] { return logged("launch") && PidFile::read() && PidFile::read()->pid == pid; }));

    std::tie(code, text) = sim("open-url quillmoor:arm");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("quillmoor:arm handed to Quillmoor.app"), std::string::npos) << text;
    ASSERT_TRUE(eventually([&] { return flagSet() && logged("armed"); }));

    // An upper-case scheme, an empty host and a trailing slash still mean toggle. The flag was set
    // by the arm above, so toggling has to clear it.
    std::tie(code, text) = sim("open-url QUILLMOOR:///toggle/");
    EXPECT_EQ(code, 0) << text;
    ASSERT_TRUE(eventually([&] { return !flagSet() && logged("disarmed"); }));
    EXPECT_EQ(countLogged("launch"), 1u);
    EXPECT_EQ(PidFile::read()->pid, pid);

    // The open tool is the Mac's route: when it fails, so does the command.
    ASSERT_EQ(Tools::setFault("open", Tools::Fault{.exitStatus = 1, .times = 1}), Sim::Control::Result::done);
    std::tie(code, text) = sim("open-url quillmoor:arm");
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("the open tool did not open quillmoor:arm"), std::string::npos) << text;
    // The toggle left the flag clear, so it would be set now only if the failed arm had got
    // through.
    EXPECT_FALSE(flagSet());

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // Once reaped, the pid may be given to another process, so it must leave the list of children.
    std::erase(children_, pid);
    // WEXITSTATUS means something only after a normal exit. A process killed by SIGTERM's default
    // action fails the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(UrlDelivery, AURLWithNoInstanceLaunchesTheApplicationAndIsPerformedOnce) {
    // Registration takes the place of an earlier run; without either, open-url ends with status 1.
    ASSERT_TRUE(LaunchServices::registerApplication(QUILLMOOR_BUNDLE_DIR));
    auto [code, text] = sim("open-url quillmoor://ARM");
    EXPECT_EQ(code, 0) << text;
    ASSERT_TRUE(eventually([&] { return logged("armed"); }));
    EXPECT_TRUE(flagSet());
    // This instance is not a child of the test, so the pid file is the way to find it.
    ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::isLiveQuillmoor(*PidFile::read()); }));
    EXPECT_EQ(countLogged("armed"), 1u);
    EXPECT_EQ(countLogged("launch"), 1u);
}

TEST_F(UrlDelivery, URLsOpenedTogetherWithNoInstanceAreAllPerformedByOneInstance) {
    ASSERT_TRUE(LaunchServices::registerApplication(QUILLMOOR_BUNDLE_DIR));
    const std::string tool = std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim";
    // Two handlers start at once: one becomes the instance, the other hands its URL over.
    auto [code, text] = sim("open-url quillmoor:arm & " + tool + " open-url quillmoor://settings & wait");
    // A bare wait returns 0 whatever its jobs returned, so the log has to show that both URLs were
    // performed: "armed" for the first, the banners line for Settings. Either may come first.
    EXPECT_EQ(code, 0) << text;
    ASSERT_TRUE(eventually([&] { return logged("armed") && logged("notifications: banners allowed"); })) << logText();
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(countLogged("launch"), 1u) << logText();
}

TEST_F(UrlDelivery, NotificationClicksReachTheApplicationAndOpenItWhenItIsNotRunning) {
    const std::string bagCheck = "com.orvane.quillmoor.bagCheck";
    const pid_t pid = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    Notifications::Center center(QUILLMOOR_BUNDLE_ID);
    center.add({"bag.first", "In a bag?", "Your Mac seems to be in a bag.", bagCheck});

    // The application registered its categories at launch: the action is offered.
    auto [code, text] = sim("notifications");
    EXPECT_NE(text.find("[details: Show Details]"), std::string::npos) << text;
    std::tie(code, text) = sim("notifications click bag.first --action details");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("clicked bag.first"), std::string::npos) << text;
    // The details open Settings, which asks for banners once.
    ASSERT_TRUE(eventually([&] { return logged("notifications: banners allowed"); }));
    // The click took the notification off the screen.
    EXPECT_TRUE(center.delivered().empty());

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    waitpid(pid, nullptr, 0);
    std::erase(children_, pid);

    // Not running: the Mac opens it, and the new instance takes the click.
    center.add({"bag.second", "In a bag?", "", bagCheck});
    std::tie(code, text) = sim("notifications click bag.second");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("the Mac opened " QUILLMOOR_BUNDLE_ID), std::string::npos) << text;
    // The log spans both runs: one launch from the start of the test, one from this click.
    ASSERT_TRUE(eventually([&] { return countLogged("launch") == 2; }));
    EXPECT_TRUE(eventually([] {
        auto s = Sim::snapshot();
        // A missing "responses" key reads as an empty array, so it too counts as the click having
        // been taken.
        return s && s->sections["notifications"].value("responses", Sim::Json::array()).empty();
    }));

    std::tie(code, text) = sim("notifications click bag.second");
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("no notification 'bag.second' on screen"), std::string::npos) << text;
}

TEST_F(UrlDelivery, TheCommandExplainsBadInput) {
    // Status 2 marks a malformed command, 1 a well-formed one that cannot be met. The order
    // matters: the last row really clicks "same", and a click removes the notification, so the
    // rows that need it under both applications come first.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"help", 0, "open-url URL"},
        {"open-url", 2, "open-url needs one URL"},
        {"open-url quillmoor:arm quillmoor:disarm", 2, "open-url needs one URL"},
        {"open-url /Applications/Quillmoor.app", 2, "needs a URL with a scheme"},
        {"open-url --now", 2, "unknown option --now"},
        {"open-url mailto:someone", 1, "no application on this Mac opens mailto: URLs"},
        {"notifications --app com.example.a", 2, "go with notifications click"},
        {"notifications click", 2, "needs the notification's identifier"},
        {"notifications click same", 2, "more than one application shows 'same'; name one with --app"},
        {"notifications click same --app com.example.a --action reply", 1, "has no action 'reply'"},
        {"notifications click other --app com.example.a", 1, "com.example.a shows no notification 'other'"},
        {"notifications click same --app com.example.a", 0, "com.example.a is not running and the Mac cannot open it"},
    };
    // One identifier under two applications makes a click without --app ambiguous.
    Notifications::Center("com.example.a").add({"same", "A", "", ""});
    Notifications::Center("com.example.b").add({"same", "B", "", ""});
    for (const auto& [args, code, says] : cases) {
        auto [status, text] = sim(args);
        EXPECT_EQ(status, code) << args << "\n" << text;
        EXPECT_NE(text.find(says), std::string::npos) << args << "\n" << text;
    }
}

}  // namespace
