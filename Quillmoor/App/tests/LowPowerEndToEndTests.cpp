// Low Power While Closed with the real program and the real helper daemon on
// a temporary simulated Mac: the battery profile's Low Power Mode is on while
// the armed Mac's lid is closed on battery, and the user's setting is back
// once the lid opens.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/Descendants.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

// Each test forks the real application against a private directory tree, brings it to the engaged
// state through engageOnBattery(), then ends the session its own way: by opening the lid, by
// SIGTERM or by SIGKILL. The test process and the application share no memory, so results are read
// from outside, through the simulated battery settings, a preference flag and the diagnostic log,
// mostly by polling with eventually(). The fixture sets the environment variables before anything
// is launched, because launch() hands its own environ to the child.
extern char** environ;

namespace {

using namespace std::chrono_literals;

const char* program = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";

class LowPowerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a string literal, since mkdtemp replaces the trailing X
        // characters in place.
        char tmpl[] = "/tmp/quillmoor-lp-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* sub : {"home", "data", "config", "state", "sim"}) std::filesystem::create_directories(root_ / sub);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        setenv("QUILLMOOR_SIM_DIR", (root_ / "sim").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        AppSupport::resetForTesting();
    }

    void TearDown() override {
        Launchd::shutDown();
        for (pid_t pid : children_) {
            // A pid still listed has not been reaped by waitExit(), so the system cannot have
            // given it to another process. Signal 0 only probes, and it also succeeds for a child
            // that has exited; waitpid then collects it either way.
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // The loop above covers only what launch() forked. An application started again by the
        // watchdog is not in children_.
        Descendants::endAll();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    pid_t launch(const std::vector<std::string>& args = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execve(program, argv.data(), environ);
            // Reached only if execve fails. _exit keeps the forked copy from running the test
            // process's exit handlers, and waitExit() then reports 127.
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    int waitExit(pid_t pid) {
        // Polls for at least 10 seconds (2000 rounds of 5 ms). Returns the exit code, -2 when a
        // signal ended the child, or -1 when time ran out; after -1 the pid stays in children_ for
        // TearDown to kill.
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(children_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return condition();
    }

    std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The closing bracket before the text and the newline after it make this match a whole
    // message: "armed" is not found in a line ending "] disarmed", nor in one that goes on after
    // the word.
    bool logged(const std::string& line) { return logText().find("] " + line + "\n") != std::string::npos; }

    static std::optional<long long> batteryLowPowerMode() {
        for (const auto& [key, value] : Tools::settings().battery)
            if (key == "lowpowermode") return value;
        // An absent key compares unequal to both 0 and 1, so it fails the checks instead of
        // passing as off.
        return std::nullopt;
    }

    static bool owesRestore() { return Preferences::Defaults::standard()->boolForKey("lowPowerWhileClosedOwesRestore"); }

    // Launches, arms and closes the lid on battery: Low Power Mode comes on.
    pid_t engageOnBattery() {
        Preferences::Defaults::standard()->set("lowPowerWhileClosedEnabled", true);
        EXPECT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
        // The later tests take 0 as proof of a restore, which holds only if the setting starts at
        // 0.
        EXPECT_EQ(batteryLowPowerMode(), 0);
        const pid_t app = launch();
        EXPECT_TRUE(eventually([&] { return logged("launch"); })) << logText();
        const pid_t client = launch({"--open-url", "quillmoor:arm"});
        EXPECT_EQ(waitExit(client), 0);
        EXPECT_TRUE(eventually([&] { return logged("armed"); })) << logText();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([] { return batteryLowPowerMode() == 1; })) << logText();
        // The setting can change before the application has logged the helper's reply, so both are
        // awaited before the owed-restore flag is read.
        EXPECT_TRUE(eventually([&] { return logged("low power while closed: helper replied engaged"); })) << logText();
        EXPECT_TRUE(owesRestore());
        return app;
    }

    Descendants descendants_;
    std::filesystem::path root_;
    std::vector<pid_t> children_;
};

TEST_F(LowPowerEndToEnd, ClosedLidOnBatteryTurnsLowPowerModeOnUntilTheLidOpens) {
    const pid_t app = engageOnBattery();
    // The helper returns a pid and so cannot use ASSERT macros; its failed expectations are turned
    // into a stop here.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return batteryLowPowerMode() == 0; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("low power while closed: helper replied restored"); })) << logText();
    EXPECT_TRUE(eventually([] { return !owesRestore(); }));

    ASSERT_EQ(kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app), 0);
}

TEST_F(LowPowerEndToEnd, QuitWhileEngagedHandsTheSettingBack) {
    const pid_t app = engageOnBattery();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app), 0);
    // Read once, without polling: the application has already exited, so a restore must have been
    // finished before that.
    EXPECT_EQ(batteryLowPowerMode(), 0);
    EXPECT_TRUE(logged("low power while closed: restore on quit -> restored")) << logText();
    EXPECT_FALSE(owesRestore());
}

TEST_F(LowPowerEndToEnd, TheLaunchAfterACrashHandsTheSettingBack) {
    const pid_t app = engageOnBattery();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(kill(app, SIGKILL), 0);
    // Reaps the killed process; the result would be -2, as a signal ended it, and is not checked.
    waitExit(app);
    EXPECT_EQ(batteryLowPowerMode(), 1);
    // The watchdog relaunches the application, which restores first thing.
    ASSERT_TRUE(eventually([&] { return logged("low power while closed: restoring after an unfinished session"); }, 30s)) << logText();
    ASSERT_TRUE(eventually([] { return batteryLowPowerMode() == 0; })) << logText();
    EXPECT_TRUE(eventually([] { return !owesRestore(); }));
}

}  // namespace
