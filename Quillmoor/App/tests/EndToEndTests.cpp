// The real program on a temporary simulated Mac: launch, a second launch,
// an unclean exit while armed and the watchdog's relaunch, and a termination
// signal while armed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/tests/Descendants.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"
#include "QuillmoorCore/RelaunchHistory.h"

namespace {

using namespace std::chrono_literals;

class EndToEnd : public RealAppTest {
protected:
    // An instance other than `old` wrote the pid file and runs; within the
    // 30 seconds the watchdog waits for a relaunched instance.
    static std::optional<PidFileRecord> newInstance(int32_t old) {
        std::optional<PidFileRecord> found;
        eventually(
            [&] {
                auto r = PidFile::read();
                if (r && r->pid != old && PidFile::isLiveQuillmoor(*r)) found = r;
                return found.has_value();
            },
            30s);
        return found;
    }

    // Ended and reaped (a relaunched instance is not this process's child).
    static bool gone(int32_t pid) { return !Sim::processStartTime(pid); }

    // How many launches confirmed that the watchdog runs.
    size_t watchdogConfirmations() {
        return countLogged("relaunch agent: registered, watchdog running (" + agentLabel + ")") +
               countLogged("relaunch agent: watchdog running");
    }
    // Killed for good: launchd, which keeps it alive, does not start it again.
    static void stopWatchdog() {
        if (auto job = Launchd::job(agentLabel); job && job->pid > 0) {
            ASSERT_EQ(Sim::Control::injectFailure("launchd.keepAlive", std::nullopt, 1), Sim::Control::Result::done);
            kill(job->pid, SIGKILL);
        }
        ASSERT_TRUE(eventually([] { return !watchdogRunning(); }));
        Sim::Control::clearFailure("launchd.keepAlive");
    }

    // Arms the running instance through the URL scheme, as a script would.
    void armByURL() {
        const pid_t client = launch({"--open-url", "quillmoor:arm"});
        int sig = 0;
        ASSERT_EQ(waitExit(client, sig), 0);
        ASSERT_TRUE(eventually([] { return flagSet(); }));
        ASSERT_TRUE(eventually([&] { return logged("armed"); }));
    }

    // Runs the program to its end; its exit status and what it printed.
    static std::pair<int, std::string> run(const std::string& args) { return runCommand(std::string(program) + " " + args); }

    Descendants descendants_;
};

TEST_F(EndToEnd, WatchdogEnvironmentExitsBeforeAnythingExists) {
    setenv("QUILLMOOR_WATCHDOG", "1", 1);
    const pid_t pid = launch();
    int sig = 0;
    EXPECT_EQ(waitExit(pid, sig), 0);
    for (const char* sub : {"home", "data", "config", "state", "sim"})
        EXPECT_TRUE(std::filesystem::is_empty(root_ / sub)) << sub;
}

TEST_F(EndToEnd, TuningModeRunsNoLaunch) {
    setenv("QUILLMOOR_TUNE", "1", 1);
    const pid_t pid = launch();
    unsetenv("QUILLMOOR_TUNE");
    // Nothing of the launch happens: give it the time a launch takes.
    const pid_t other = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    EXPECT_EQ(countLogged("launch"), 1u);
    EXPECT_EQ(PidFile::read()->pid, other);
    EXPECT_EQ(kill(pid, 0), 0);
}

TEST_F(EndToEnd, SecondLaunchAbortsWithoutTouchingSharedState) {
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch") && PidFile::read() && PidFile::read()->pid == first; }));
    armByURL();

    const pid_t second = launch();
    int sig = 0;
    EXPECT_EQ(waitExit(second, sig), 0);
    EXPECT_TRUE(logged("launch: pid file present, pid " + std::to_string(first) + " is a live Quillmoor instance"));
    EXPECT_TRUE(logged("launch ABORTED: another live Quillmoor instance is running; exiting without touching shared state"));
    EXPECT_TRUE(logged("duplicate-instance exit (shared state untouched)"));
    EXPECT_EQ(countLogged("launch"), 1u);
    ASSERT_TRUE(PidFile::read());
    EXPECT_EQ(PidFile::read()->pid, first);
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(kill(first, 0), 0);
}

// One launch is one instance: the watchdog, another process of the user,
// which may not read the application's executable link, waits on it, and a
// kill relaunches it once.
TEST_F(EndToEnd, OneLaunchIsOneInstanceTheWatchdogWaitsOnAndAKillRelaunchesOnce) {
    const auto relaunches = [] { return countContaining("died with pid file present (unclean); relaunching"); };
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return logged("relaunch agent: registered, watchdog running (" + agentLabel + ")"); }))
        << logText();
    // A watchdog that took the running application for dead reopened it
    // within a second of its start.
    std::this_thread::sleep_for(paced(2000ms));
    EXPECT_EQ(relaunches(), 0u) << logText();
    EXPECT_TRUE(Launchd::launchedApplications().empty());
    EXPECT_EQ(countLogged("launch"), 1u);
    EXPECT_EQ(kill(first, 0), 0);
    EXPECT_TRUE(watchdogRunning());

    ASSERT_EQ(kill(first, SIGKILL), 0);
    waitExit(first);
    auto relaunched = newInstance(first);
    ASSERT_TRUE(relaunched) << logText();
    ASSERT_TRUE(eventually([] { return countLogged("relaunch agent: watchdog running") == 1; })) << logText();
    std::this_thread::sleep_for(paced(2000ms));
    EXPECT_EQ(relaunches(), 1u) << logText();
    EXPECT_EQ(Launchd::launchedApplications().size(), 1u);
    EXPECT_EQ(countContaining("launch: recovering from unclean exit"), 1u);
    EXPECT_EQ(kill(relaunched->pid, 0), 0);
    EXPECT_TRUE(watchdogRunning());
}

TEST_F(EndToEnd, ALaunchRetiresOldSettingsAndTheCapsLockIndicatorsHelperClaim) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("returnSummaryEnabled", true);
    defaults->set("chargerOnlyRearms", true);
    defaults->set("capsLockHideIndicator", true);
    defaults->set("privilegedHelperUsers", Preferences::Array{Preferences::Value("capsLock.indicator")});
    std::filesystem::create_directories(AppSupport::directory());
    const auto history = AppSupport::directory() / "return-summary-history.json";
    std::ofstream(history) << "[]";

    launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    ASSERT_TRUE(eventually([&] { return !defaults->objectForKey("capsLockHideIndicator"); }));
    EXPECT_FALSE(defaults->objectForKey("returnSummaryEnabled"));
    EXPECT_FALSE(std::filesystem::exists(history));
    EXPECT_FALSE(defaults->objectForKey("chargerOnlyRearms"));
    ASSERT_TRUE(eventually([&] { return defaults->arrayForKey("privilegedHelperUsers").value_or(Preferences::Array{}).empty(); }));
}

// The pid of the first successful lid-sleep clear after the last set.
int32_t clearedByAfterLastSet() {
    const auto trace = Sim::readTrace();
    int32_t by = 0;
    for (const auto& e : trace) {
        if (e.call != "IOConnectCallScalarMethod" || e.result != "kIOReturnSuccess") continue;
        if (e.detail.ends_with("input 1")) by = 0;
        else if (e.detail.ends_with("input 0") && by == 0) by = e.pid;
    }
    return by;
}

TEST_F(EndToEnd, WatchdogRelaunchesAKilledArmedAppUntilACrashLoop) {
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return logged("relaunch agent: registered, watchdog running (" + agentLabel + ")"); }))
        << logText();
    armByURL();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    int sig = 0;
    waitExit(first, sig);
    EXPECT_EQ(sig, SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();

    // The watchdog reopens the bundle; the new instance's launch recovery
    // clears the lid-sleep flag that the killed one left set.
    auto relaunched = newInstance(first);
    ASSERT_TRUE(relaunched) << logText();
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 30s);
    EXPECT_TRUE(logged("watchdog: app pid " + std::to_string(first) + " died with pid file present (unclean); relaunching"));
    ASSERT_TRUE(eventually([&] { return logged("launch (after previous unclean exit; restoration is rechecked below)"); }));
    EXPECT_TRUE(logged("launch: recovering from unclean exit of pid " + std::to_string(first) + "; clearing quillmoor kernel flag"));
    EXPECT_FALSE(logged("launch recovery: one-shot kernel flag clear FAILED"));
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(clearedByAfterLastSet(), relaunched->pid);
    ASSERT_TRUE(eventually([&] { return logged("self-arm: launch after an unclean exit; no automatic arm at launch"); }));

    // Every relaunched instance finds the watchdog running and is killed in
    // turn: three relaunches, then the fourth unclean exit in 300 s stands
    // the watchdog down.
    int32_t current = relaunched->pid;
    for (size_t relaunches = 1; relaunches <= 3; ++relaunches) {
        ASSERT_TRUE(eventually([&] { return countLogged("relaunch agent: watchdog running") == relaunches; })) << logText();
        ASSERT_EQ(kill(current, SIGKILL), 0);
        if (relaunches == 3) break;
        auto next = newInstance(current);
        ASSERT_TRUE(next) << logText();
        current = next->pid;
    }
    ASSERT_TRUE(eventually([&] { return logged("watchdog: crash loop detected (3 relaunches in 300s); standing down"); }))
        << logText();
    ASSERT_TRUE(eventually([] { return !watchdogRunning(); }));
    EXPECT_TRUE(gone(current));
    EXPECT_EQ(countContaining("died with pid file present (unclean); relaunching"), 3u);
    const auto left = PidFile::read();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pid, current);
    EXPECT_TRUE(Launchd::launchedApplications().empty());
}

TEST_F(EndToEnd, OpenURLWithNoInstanceLaunchesAndPerformsItOnce) {
    const pid_t pid = launch({"--open-url", "quillmoor://ARM"});
    ASSERT_TRUE(eventually([&] { return logged("armed"); }));
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(countLogged("armed"), 1u);
    ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::read()->pid == pid; }));

    const pid_t client = launch({"--open-url", "quillmoor:///toggle/"});
    int sig = 0;
    EXPECT_EQ(waitExit(client, sig), 0);
    ASSERT_TRUE(eventually([&] { return logged("disarmed"); }));
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(kill(pid, 0), 0);
}

TEST_F(EndToEnd, ShortcutActionsRunInTheRunningInstanceAndAreNeverQueued) {
    auto [code, text] = run("--run-shortcut arm");
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("Quillmoor is not ready yet. Try again in a moment."), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));

    const pid_t pid = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    std::tie(code, text) = run("--run-shortcut toggle");
    EXPECT_EQ(code, 0);
    EXPECT_NE(text.find("Quillmoor armed."), std::string::npos) << text;
    EXPECT_TRUE(flagSet());
    std::tie(code, text) = run("--run-shortcut status");
    EXPECT_NE(text.find("Quillmoor is armed."), std::string::npos) << text;
    std::tie(code, text) = run("--run-shortcut disarm");
    EXPECT_NE(text.find("Quillmoor disarmed."), std::string::npos) << text;
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(kill(pid, 0), 0);
}

// `pmset sleepnow` run by another program is a process of its own: the Mac
// records it as the requester, and the armed application reports the sleep.
TEST_F(EndToEnd, AnotherProgramsSleepNowOfTheArmedMacIsReported) {
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    armByURL();
    const auto pmset = Tools::executable(Tools::pmsetPath);
    ASSERT_TRUE(pmset);
    // The shell's pid is the tool's: it runs in the shell's place.
    const auto [status, output] = runCommand("sh -c 'echo $$; exec " + pmset->string() + " sleepnow'");
    ASSERT_EQ(status, 0) << output;
    const std::string tool = output.substr(0, output.find('\n'));
    EXPECT_EQ(output.substr(tool.size() + 1), "Sleeping now...\n");
    const auto snapshot = Sim::snapshot();
    ASSERT_TRUE(snapshot && snapshot->lastSleep);
    EXPECT_EQ(snapshot->lastSleep->requesterPID, std::optional<int32_t>(std::stoi(tool)));
    EXPECT_TRUE(eventually([&] { return logged("armed session interrupted by external software sleep (requester pid " + tool + ")"); }))
        << logText();
    EXPECT_NE(std::to_string(app), tool);
    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    quitApp(app);
}

TEST_F(EndToEnd, ADamagedSettingsFileIsKeptAsideAndLoggedAtLaunch) {
    const auto file = Preferences::Defaults::fileFor(QUILLMOOR_BUNDLE_ID);
    std::filesystem::create_directories(file.parent_path());
    const std::string damaged = "{\"lowBatteryDisarm\": false, \"quillmoorEnab";
    std::ofstream(file) << damaged;
    launch();
    const std::string line = "preferences: " + file.string() + " could not be read (not a valid settings file); moved to " +
                             file.string() + ".unreadable";
    ASSERT_TRUE(eventually([&] { return logged(line); })) << logText();
    std::ifstream aside(file.string() + ".unreadable");
    std::stringstream kept;
    kept << aside.rdbuf();
    EXPECT_EQ(kept.str(), damaged);
}

TEST_F(EndToEnd, AnInstanceThatAnswersLatePerformsEachRequestOnce) {
    const pid_t pid = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch") && PidFile::read() && PidFile::read()->pid == pid; }));
    armByURL();  // and so ready for requests
    // Stopped, the instance takes connections but answers nothing: its main
    // thread is as good as busy.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const pid_t client = launch({"--open-url", "quillmoor://toggle"});
    std::this_thread::sleep_for(3s);  // past the client's connect time-out
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    int sig = 0;
    EXPECT_EQ(waitExit(client, sig), 0);
    ASSERT_TRUE(eventually([&] { return logged("disarmed"); })) << logText();
    std::this_thread::sleep_for(300ms);  // a repeat would toggle back by now
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(countLogged("armed"), 1u);
    EXPECT_EQ(countLogged("disarmed"), 1u);
}

TEST_F(EndToEnd, BadAutomationInputIsRefusedWithItsOwnMessage) {
    const pid_t pid = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    struct Case {
        std::string args;  // as the shell reads them
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--run-shortcut ''", 2, "--run-shortcut needs an action name: arm, disarm, toggle or status"},
        {"--run-shortcut", 2, "--run-shortcut needs an action name"},
        {"--run-shortcut $'toggle\ntoggle'", 2, "--run-shortcut takes one action name on one line"},
        {"--run-shortcut dance", 1, "unknown action dance"},
        {"--open-url 'shortcut toggle'", 2, "--open-url needs one URL on one line, such as quillmoor://arm, not 'shortcut toggle'"},
        {"--open-url $'quillmoor:arm\nshortcut toggle'", 2, "--open-url needs one URL on one line"},
        {"--open-url", 2, "--open-url needs one URL"},
        {"--open-url quillmoor:arm/$(printf %070000d 0)", 2,
         "Quillmoor takes at most 65536 bytes in one request, so nothing was sent"},
        {"--help", 2, "unknown option '--help'\nusage: Quillmoor"},
        {"--version", 2, "unknown option '--version'"},
        {"--open-url quillmoor:arm --verbose", 2, "unknown option '--verbose'"},
        {"arm", 2, "usage: Quillmoor [--open-url URL]"},
    };
    for (const auto& c : cases) {
        auto [code, text] = runCommand("bash -c \"" + std::string(program) + " " + c.args + "\"");
        EXPECT_EQ(code, c.status) << c.args << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.args << ": " << text;
    }
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(countLogged("armed"), 0u);
    EXPECT_EQ(countLogged("launch"), 1u);  // none of them became an instance
    EXPECT_EQ(kill(pid, 0), 0);
}

TEST_F(EndToEnd, SignalsWhileArmedClearTheFlagBeforeTheProcessEnds) {
    struct Case {
        int signal;
        bool cleanQuit;  // else the process dies of the signal and the pid file stays
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGSEGV, false}, Case{SIGABRT, false}, Case{SIGBUS, false}}) {
        const std::string name = strsignal(c.signal);
        const pid_t pid = launch();
        ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::read()->pid == pid; })) << name;
        ASSERT_TRUE(eventually([&] { return watchdogConfirmations() == 1; })) << name;
        armByURL();
        ASSERT_EQ(kill(pid, c.signal), 0);
        int sig = 0;
        const int status = waitExit(pid, sig);
        EXPECT_FALSE(flagSet()) << name;
        if (c.cleanQuit) {
            EXPECT_EQ(status, 0) << name;
            EXPECT_TRUE(logged("termination signal received; quitting cleanly")) << name;
            EXPECT_FALSE(std::filesystem::exists(PidFile::url())) << name;
        } else {
            // The pid file stayed, so the watchdog relaunches the
            // application; that instance is quit before the next case.
            EXPECT_EQ(sig, c.signal) << name;
            auto relaunched = newInstance(pid);
            ASSERT_TRUE(relaunched) << name << logText();
            EXPECT_TRUE(logged("watchdog: app pid " + std::to_string(pid) + " died with pid file present (unclean); relaunching"))
                << name;
            ASSERT_TRUE(eventually([&] { return watchdogConfirmations() == 2; })) << name;
            ASSERT_EQ(kill(relaunched->pid, SIGTERM), 0);
            ASSERT_TRUE(eventually([&] { return gone(relaunched->pid); })) << name;
            EXPECT_FALSE(std::filesystem::exists(PidFile::url())) << name;
        }
        // The next case starts without a watchdog. (This one may still be
        // waiting for a relaunched instance that quit before it looked.)
        stopWatchdog();
        std::error_code ec;
        std::filesystem::remove(DiagnosticLog::logFile(), ec);
        std::filesystem::remove(RelaunchHistoryStore::defaultURL(), ec);
    }
}

}  // namespace
