// The watchdog as a real process in a bundle on a temporary simulated Mac,
// watching a stand-in application that writes its pid file at launch.

#include "Platform/tests/Descendants.h"
#include "Platform/tests/TempHome.h"
#include "Platform/tests/TestPace.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorWatchdog/Watchdog.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/PidFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::filesystem::path watchdogProgram = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/MacOS/QuillmoorWatchdog";
const std::filesystem::path appProgram = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/test-tools/quillmoor-watchdog-fixture-app";

// Quillmoor.app with the stand-in application and the watchdog, in a fresh
// home.
std::filesystem::path makeBundle(const std::filesystem::path& root) {
    AppSupport::resetForTesting();
    const auto bundle = root / "Applications/Quillmoor.app";
    const auto macos = bundle / "Contents/MacOS";
    std::filesystem::create_directories(macos);
    for (auto dir = macos; dir != root; dir = dir.parent_path()) ::chmod(dir.c_str(), 0755);
    std::filesystem::copy_file(appProgram, macos / "Quillmoor");
    std::filesystem::copy_file(watchdogProgram, macos / "QuillmoorWatchdog");
    return bundle;
}

pid_t spawn(const std::filesystem::path& program) {
    pid_t pid = 0;
    std::string p = program.string();
    char* argv[] = {p.data(), nullptr};
    ::posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

// Limits are those of a plain build; an instrumented one stretches them.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + TestPace::paced(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A new live instance, other than `old`, wrote the pid file.
std::optional<PidFileRecord> newInstance(std::int32_t old) {
    std::optional<PidFileRecord> found;
    eventually([&] {
        auto r = PidFile::read();
        if (r && r->pid != old && PidFile::isLiveQuillmoor(*r)) found = r;
        return found.has_value();
    });
    return found;
}

int waitExit(pid_t pid, std::chrono::milliseconds limit = 15s) {
    int status = 0;
    int result = -1;
    eventually([&] {
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }, limit);
    return result;
}

std::string diagnostics() {
    std::ifstream in(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Quillmoor" / "diagnostics.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Whatever a test leaves running (a relaunched instance is adopted by the
// test) is ended, the watchdog first so that it relaunches nothing more.
struct Cleanup {
    Descendants descendants;
    std::vector<pid_t> pids;
    ~Cleanup() {
        for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, nullptr, 0);
        }
        Descendants::endAll();
    }
};

}  // namespace

TEST(WatchdogEndToEnd, RelaunchesAKilledAppUntilTheCrashLoopGuardStopsIt) {
    TempHome home;
    Cleanup cleanup;
    const auto bundle = makeBundle(home.root());
    const pid_t first = spawn(bundle / "Contents/MacOS/Quillmoor");
    cleanup.pids.push_back(first);
    auto record = newInstance(0);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->pid, first);

    const pid_t watchdog = spawn(bundle / "Contents/MacOS/QuillmoorWatchdog");
    cleanup.pids.push_back(watchdog);
    std::vector<std::int32_t> killed;
    for (int relaunch = 0; relaunch < 3; ++relaunch) {
        ::kill(record->pid, SIGKILL);
        killed.push_back(record->pid);
        if (relaunch == 0) waitExit(first, 2s);
        record = newInstance(record->pid);
        ASSERT_TRUE(record) << "relaunch " << relaunch + 1;
    }
    // The fourth unclean exit within 300 s stands the watchdog down.
    ::kill(record->pid, SIGKILL);
    EXPECT_EQ(waitExit(watchdog), 0);
    const auto log = diagnostics();
    EXPECT_NE(log.find("watchdog: app pid " + std::to_string(killed[0]) + " died with pid file present (unclean); relaunching"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("watchdog: crash loop detected (3 relaunches in 300s); standing down"), std::string::npos) << log;
}

TEST(WatchdogEndToEnd, CleanQuitStandsDown) {
    TempHome home;
    Cleanup cleanup;
    const auto bundle = makeBundle(home.root());
    const pid_t app = spawn(bundle / "Contents/MacOS/Quillmoor");
    cleanup.pids.push_back(app);
    ASSERT_TRUE(newInstance(0));
    const pid_t watchdog = spawn(bundle / "Contents/MacOS/QuillmoorWatchdog");
    cleanup.pids.push_back(watchdog);
    // The watchdog must have found the pid file before the quit removes it;
    // one started later waits for an app that never comes.
    ASSERT_TRUE(eventually([] { return diagnostics().find("watchdog: started") != std::string::npos; }));
    std::this_thread::sleep_for(100ms);
    PidFile::remove();  // what a clean quit does before it exits
    ::kill(app, SIGTERM);
    waitExit(app, 2s);
    EXPECT_EQ(waitExit(watchdog), 0);
    EXPECT_NE(diagnostics().find("watchdog: app exited cleanly; standing down"), std::string::npos);
}

// The reopen goes through the tool runner: a hung `open` is ended at the
// time-out and counts as a failed reopen, so the watchdog stands down instead
// of waiting for ever; a missing one and a failing one are reported as such.
TEST(WatchdogEndToEnd, OpeningTheAppEndsAtTheTimeOutWhenOpenHangs) {
    TempHome home;
    Cleanup cleanup;
    const auto bundle = makeBundle(home.root());

    ASSERT_EQ(Tools::setFault("open", {.hang = true}), Sim::Control::Result::done);
    const auto started = std::chrono::steady_clock::now();
    auto result = QuillmoorWatchdog::openBundle(bundle, 0.5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, TestPace::paced(10s));
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.error, "/usr/bin/open did not finish within 0.5s");

    ASSERT_EQ(Tools::setFault("open", {.exitStatus = 3}), Sim::Control::Result::done);
    result = QuillmoorWatchdog::openBundle(bundle, 5);
    EXPECT_EQ(result.status, 3);

    ASSERT_EQ(Tools::setFault("open", {.missing = true}), Sim::Control::Result::done);
    result = QuillmoorWatchdog::openBundle(bundle, 5);
    EXPECT_FALSE(result.status);
    EXPECT_NE(result.error.find("open"), std::string::npos) << result.error;
    Tools::clearFault("open");
}
