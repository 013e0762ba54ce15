#pragma once

// The real program on a temporary simulated Mac: fresh HOME and XDG folders,
// the offscreen Qt platform, and a teardown that leaves nothing running.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/Descendants.h"
#include "Platform/tests/TestPace.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"
#include "Quillmoor/Arming/Shared/tests/ScratchHome.h"

extern char** environ;

class RealAppTest : public ::testing::Test {
protected:
    static constexpr const char* program = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";

    void SetUp() override {
        root_ = makeScratchHome("quillmoor-app");
        ASSERT_FALSE(root_.empty());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    void TearDown() override {
        // The watchdog, any daemon and every instance the Mac started go
        // first, so that nothing relaunches the children ended below.
        Launchd::shutDown();
        // An instance started by the Mac's open tool is not our child.
        if (auto record = PidFile::read(); record && PidFile::isLiveQuillmoor(*record)) {
            kill(record->pid, SIGKILL);
            eventually([&] {
                waitpid(record->pid, nullptr, WNOHANG);  // when it was adopted
                return kill(record->pid, 0) != 0;
            });
        }
        for (pid_t pid : children_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // And whatever else was started on the way (a tool still running
        // for a killed instance), before the simulated Mac goes.
        Descendants::endAll();
        unsetenv("QUILLMOOR_WATCHDOG");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    pid_t launch(const std::vector<std::string>& args = {}) {
        // A returning user: the first-run onboarding and the survey are
        // behind them, unless the test is about it (or the program is to
        // exit before anything). A settings file the test damaged on
        // purpose is left as it is.
        const char* watchdog = std::getenv("QUILLMOOR_WATCHDOG");
        if (!firstRun_ && !(watchdog && std::string(watchdog) == "1") && settingsReadable()) {
            Preferences::Defaults::standard()->set("onboardingCompleted", true);
            Preferences::Defaults::standard()->set("acquisitionSurveyOffered", true);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execve(program, argv.data(), environ);
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    static bool settingsReadable() {
        const auto file = Preferences::Defaults::fileFor(QUILLMOOR_BUNDLE_ID);
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return true;
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::accept(text.str());
    }

    // The exit status, -2 when it died of a signal (in `signal`), or -1
    // when it did not end in time.
    int waitExit(pid_t pid, int& signal) {
        signal = 0;
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                std::erase(children_, pid);
                if (WIFSIGNALED(status)) signal = WTERMSIG(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // The exit status alone.
    int waitExit(pid_t pid) {
        int signal = 0;
        return waitExit(pid, signal);
    }

    // The relaunch agent that keeps the watchdog.
    static inline const std::string agentLabel = std::string(QUILLMOOR_BUNDLE_ID) + ".agent";
    // The relaunch agent's watchdog has a process.
    static bool watchdogRunning() {
        auto job = Launchd::job(agentLabel);
        return job && job->pid > 0;
    }
    // Kills the application as a crash does, once its watchdog runs: killed
    // earlier in its launch, nothing is there yet to bring it back.
    void crashOnceWatched(pid_t app) {
        ASSERT_TRUE(eventually(watchdogRunning)) << logText();
        ASSERT_EQ(kill(app, SIGKILL), 0);
        waitExit(app);
    }

    // Launches and waits for the launch line.
    pid_t launchAndWait() {
        const pid_t app = launch();
        EXPECT_TRUE(eventually([&] { return logged("launch"); })) << logText();
        return app;
    }
    // Launches and waits until every trigger is watched: a Shortcuts request
    // is answered only once the launch has finished, so one answered means
    // the test may move the machine.
    pid_t launchWithTriggersWatched() {
        const pid_t app = launchAndWait();
        EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
        return app;
    }
    // Arms through the URL, as a click on a link would; whether the arm was logged.
    bool armByLink() {
        EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor:arm"})), 0);
        const bool armed = eventually([&] { return logged("armed"); });
        EXPECT_TRUE(armed) << logText();
        return armed;
    }
    // Closes the lid of the armed Mac: the program sees it and the Mac stays up.
    void closeLidAndStayAwake() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([&] { return logged("lid state notification: open -> closed"); })) << logText();
        EXPECT_TRUE(awake()) << logText();
        EXPECT_TRUE(flagSet());
    }
    // Quits the program as the system would and expects a clean exit.
    void quitApp(pid_t app) {
        ASSERT_EQ(kill(app, SIGTERM), 0);
        int signal = 0;
        EXPECT_EQ(waitExit(app, signal), 0) << "signal " << signal << "\n" << logText();
    }

    // How much slower than a plain build the program runs: instrumented builds
    // stretch every real-time step a test takes and every wait it allows.
    static inline const int pace = TestPace::factor();
    static std::chrono::milliseconds paced(std::chrono::milliseconds span) { return span * pace; }
    static std::string pacedSeconds(double seconds) { return std::to_string(seconds * pace); }

    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit * pace;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    static std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static size_t countContaining(const std::string& needle) {
        const std::string text = logText();
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    static size_t countLogged(const std::string& line) { return countContaining("] " + line + "\n"); }
    static bool logged(const std::string& line) { return countLogged(line) > 0; }

    static bool flagSet() {
        auto s = Sim::snapshot();
        return s && s->lidSleepDisabled;
    }
    static bool asleep() {
        auto s = Sim::snapshot();
        return s && s->phase == Sim::PowerPhase::asleep;
    }
    static bool awake() {
        auto s = Sim::snapshot();
        return s && s->phase == Sim::PowerPhase::awake;
    }
    static std::shared_ptr<Preferences::Defaults> defaults() { return Preferences::Defaults::standard(); }
    // Render, installed on the Mac and chosen for Arm While An App Runs, the module on.
    static void chooseRenderToArmWhileItRuns() {
        using Value = Preferences::Value;
        EXPECT_EQ(Workspace::install({"com.example.render", "Render", "/Applications/Render.app"}), Sim::Control::Result::done);
        defaults()->set("armWhileAppRunsEnabled", Value(true));
        Preferences::Dictionary chosen;
        chosen.emplace("bundleID", Value("com.example.render"));
        chosen.emplace("name", Value("Render"));
        defaults()->set("armWhileAppRunsApps", Value(Preferences::Array{Value(chosen)}));
    }

    // A shell command run to its end: its exit status and what it printed.
    static std::pair<int, std::string> runCommand(const std::string& command) {
        FILE* out = popen((command + " 2>&1").c_str(), "r");
        if (!out) return {-1, ""};
        std::string text;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out)) text += buffer;
        const int status = pclose(out);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    std::filesystem::path root_;
    std::vector<pid_t> children_;
    // Launches as on a Mac that never completed the onboarding.
    bool firstRun_ = false;
};
