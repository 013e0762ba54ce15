#include "Platform/Workspace/RunningApplications.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Workspace;

class RunningApplicationsTest : public ::testing::Test {
protected:
    // Every launch and quit notification, as "launch Name" / "quit Name" / "quit ?".
    void observe() {
        auto main = Sim::onQueue(Dispatch::Queue::main());
        auto note = [this](const char* what) {
            return [this, what](const std::optional<RunningApplication>& app) {
                seen.push_back(std::string(what) + " " + (app ? app->localizedName + (app->bundleIdentifier ? "" : " (no id)") : "?"));
            };
        };
        launches = addApplicationObserver(NSWorkspaceDidLaunchApplicationNotification, main, note("launch"));
        quits = addApplicationObserver(NSWorkspaceDidTerminateApplicationNotification, main, note("quit"));
    }
    void settle() {
        Sim::deliverPendingEvents();
        loop.runUntilIdle();
    }

    TempHome home;
    Dispatch::TestLoop loop;
    std::unique_ptr<ApplicationObserver> launches, quits;
    std::vector<std::string> seen;
};

TEST_F(RunningApplicationsTest, LaunchesAndQuitsAreListedAndNotified) {
    observe();
    ASSERT_EQ(install({"com.example.render", "Render", "/Applications/Render.app"}), Sim::Control::Result::done);
    auto render = openApplication("render");
    ASSERT_TRUE(render);
    auto second = launch({"com.example.render", "Render", "/Applications/Render.app", std::nullopt, false});
    auto bare = launch({std::nullopt, "Tool", std::nullopt, std::nullopt, false});
    ASSERT_TRUE(second && bare);
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"launch Render", "launch Render", "launch Tool (no id)"}));

    auto all = runningApplications();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].bundleURL, "/Applications/Render.app");
    EXPECT_EQ(runningApplications("com.example.render").size(), 2u);
    EXPECT_TRUE(runningApplications("com.example.RENDER").empty());
    EXPECT_EQ(frontmostApplication()->processIdentifier, *render);
    EXPECT_EQ(urlForApplication("com.example.render"), "/Applications/Render.app");
    EXPECT_FALSE(urlForApplication("com.example.none"));
    EXPECT_FALSE(openApplication("Nothing"));

    ASSERT_EQ(quit(std::to_string(*render)), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::injectFailure("workspace.appUserInfo", std::nullopt, 1), Sim::Control::Result::done);
    ASSERT_EQ(quit("Tool"), Sim::Control::Result::done);
    settle();
    EXPECT_EQ(seen.back(), "quit ?");
    EXPECT_EQ(seen[seen.size() - 2], "quit Render");
    EXPECT_EQ(runningApplications().size(), 1u);
    EXPECT_FALSE(frontmostApplication());
}

TEST_F(RunningApplicationsTest, ARealProcessThatEndsIsReportedAsQuit) {
    observe();
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_TRUE(launch({"com.example.real", "Real", std::nullopt, child, true}));
    settle();
    ASSERT_EQ(runningApplications("com.example.real").size(), 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(runningApplications("com.example.real").empty());
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"launch Real", "quit Real"}));
}

TEST_F(RunningApplicationsTest, OpeningCanBeMadeToFail) {
    ASSERT_EQ(install({"com.example.render", "Render", "/Applications/Render.app"}), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::injectFailure("workspace.open", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(openApplication("Render"));
    EXPECT_TRUE(openApplication("com.example.render"));
    EXPECT_EQ(install({"", "Nameless", "/Applications/N.app"}), Sim::Control::Result::invalid);
}

}  // namespace

TEST_F(RunningApplicationsTest, TheActivationPolicyAndARunningProcessCanStandForAnApplication) {
    const std::string me = std::to_string(::getpid());
    SimTest::expectCommands({
        {"app launch Terminal --bundle-id com.apple.Terminal --pid " + me + " --background", 0, "Terminal launched, pid " + me},
        {"app launch Extra --policy accessory --background", 0, "Extra launched"},
        {"app launch Extra --policy sideways", 2, "--policy needs regular, accessory or prohibited"},
        {"app launch Ghost --pid 1999999999", 2, "--pid needs the pid of a running process"},
        {"app launch Ghost --pid 1", 2, "--pid needs the pid of a running process"},
    });
    const auto terminal = runningApplication(::getpid());
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->bundleIdentifier, "com.apple.Terminal");
    EXPECT_EQ(terminal->activationPolicy, ActivationPolicy::regular);
    const auto extras = runningApplications();
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras[1].activationPolicy, ActivationPolicy::accessory);
    EXPECT_FALSE(runningApplication(1999999999));
    const auto [code, status] = SimTest::runSim("status");
    EXPECT_NE(status.find("app running: Extra (no bundle identifier) pid " + std::to_string(extras[1].processIdentifier) +
                          ", simulated, accessory"),
              std::string::npos)
        << status;
}
