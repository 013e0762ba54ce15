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
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

extern char** environ;

namespace {

const char* program = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";

class UrlDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillmoor-url-XXXXXX";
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
        // The watchdog and the instances the Mac started go with the
        // simulated Mac, so that nothing relaunches what is ended below.
        Launchd::shutDown();
        // Instances the Mac started are not our children: end them by pid.
        if (auto record = PidFile::read(); record && PidFile::isLiveQuillmoor(*record)) {
            kill(record->pid, SIGKILL);
            eventually([&] { return kill(record->pid, 0) != 0; });
        }
        for (pid_t pid : children_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    pid_t launch() {
        const pid_t pid = fork();
        if (pid == 0) {
            char* argv[] = {const_cast<char*>(program), nullptr};
            execve(program, argv, environ);
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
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
    size_t countLogged(const std::string& line) {
        const std::string text = logText(), needle = "] " + line + "\n";
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    bool logged(const std::string& line) { return countLogged(line) > 0; }

    static bool flagSet() {
        auto s = Sim::snapshot();
        return s && s->lidSleepDisabled;
    }

    // quillmoor-sim's exit status and what it printed.
    static std::pair<int, std::string> sim(const std::string& args) {
        const std::string command = std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args + " 2>&1";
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

TEST_F(UrlDelivery, OpenedURLsReachTheRunningInstance) {
    // Until Quillmoor has run on this Mac, nothing opens its URLs.
    auto [code, text] = sim("open-url quillmoor:arm");
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("no application on this Mac opens quillmoor: URLs"), std::string::npos) << text;

    const pid_t pid = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch") && PidFile::read() && PidFile::read()->pid == pid; }));

    std::tie(code, text) = sim("open-url quillmoor:arm");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("quillmoor:arm handed to Quillmoor.app"), std::string::npos) << text;
    ASSERT_TRUE(eventually([&] { return flagSet() && logged("armed"); }));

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
    EXPECT_FALSE(flagSet());

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    std::erase(children_, pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(UrlDelivery, AURLWithNoInstanceLaunchesTheApplicationAndIsPerformedOnce) {
    ASSERT_TRUE(LaunchServices::registerApplication(QUILLMOOR_BUNDLE_DIR));
    auto [code, text] = sim("open-url quillmoor://ARM");
    EXPECT_EQ(code, 0) << text;
    ASSERT_TRUE(eventually([&] { return logged("armed"); }));
    EXPECT_TRUE(flagSet());
    ASSERT_TRUE(eventually([&] { return PidFile::read() && PidFile::isLiveQuillmoor(*PidFile::read()); }));
    EXPECT_EQ(countLogged("armed"), 1u);
    EXPECT_EQ(countLogged("launch"), 1u);
}

TEST_F(UrlDelivery, TheCommandExplainsBadInput) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"help", 0, "open-url URL"},
        {"open-url", 2, "open-url needs one URL"},
        {"open-url quillmoor:arm quillmoor:disarm", 2, "open-url needs one URL"},
        {"open-url /Applications/Quillmoor.app", 2, "needs a URL with a scheme"},
        {"open-url --now", 2, "unknown option --now"},
        {"open-url mailto:someone", 1, "no application on this Mac opens mailto: URLs"},
    };
    for (const auto& [args, code, says] : cases) {
        auto [status, text] = sim(args);
        EXPECT_EQ(status, code) << args << "\n" << text;
        EXPECT_NE(text.find(says), std::string::npos) << args << "\n" << text;
    }
}

}  // namespace
