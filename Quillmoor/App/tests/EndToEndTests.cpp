// The real program on a temporary simulated Mac: launch, a second launch,
// an unclean exit while armed, and a termination signal while armed.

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sim/Machine.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

extern char** environ;

namespace {

const char* program = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillmoor-e2e-XXXXXX";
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
        for (pid_t pid : children_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("QUILLMOOR_WATCHDOG");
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
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    // The exit status, or -1 when it did not end in time.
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

    static bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool logged(const std::string& line) { return logText().find("] " + line + "\n") != std::string::npos; }
    size_t countLogged(const std::string& line) {
        const std::string text = logText(), needle = "] " + line + "\n";
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    static bool flagSet() {
        auto s = Sim::snapshot();
        return s && s->lidSleepDisabled;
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
    static std::pair<int, std::string> run(const std::string& args) {
        const std::string command = std::string(program) + " " + args + " 2>&1";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return {-1, ""};
        std::string text;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out)) text += buffer;
        const int status = pclose(out);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    std::filesystem::path root_;
    std::vector<pid_t> children_;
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

TEST_F(EndToEnd, RelaunchAfterSigkillWhileArmedClearsTheFlag) {
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); }));
    armByURL();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    int sig = 0;
    waitExit(first, sig);
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_TRUE(flagSet());
    ASSERT_TRUE(PidFile::read());

    const pid_t second = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch (after previous unclean exit; restoration is rechecked below)"); }));
    EXPECT_TRUE(logged("launch: recovering from unclean exit of pid " + std::to_string(first) + "; clearing quillmoor kernel flag"));
    EXPECT_FALSE(logged("launch recovery: one-shot kernel flag clear FAILED"));
    ASSERT_TRUE(eventually([&] { return logged("self-arm: launch after an unclean exit; no automatic arm at launch"); }));
    EXPECT_FALSE(flagSet());
    ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::read()->pid == second; }));

    ASSERT_EQ(kill(second, SIGTERM), 0);
    EXPECT_EQ(waitExit(second, sig), 0);
    EXPECT_TRUE(logged("clean exit"));
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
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

TEST_F(EndToEnd, SignalsWhileArmedClearTheFlagBeforeTheProcessEnds) {
    struct Case {
        int signal;
        bool cleanQuit;  // else the process dies of the signal and the pid file stays
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGSEGV, false}, Case{SIGABRT, false}, Case{SIGBUS, false}}) {
        const std::string name = strsignal(c.signal);
        const pid_t pid = launch();
        ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::read()->pid == pid; })) << name;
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
            EXPECT_EQ(sig, c.signal) << name;
            EXPECT_TRUE(std::filesystem::exists(PidFile::url())) << name;
            PidFile::remove();
        }
        std::error_code ec;
        std::filesystem::remove(DiagnosticLog::logFile(), ec);
    }
}

}  // namespace
