/*
 * Runs the watchdog's loop against an in-memory machine, so each scenario finishes without real
 * processes or waiting. A test sets the starting state in one struct, the environment's callbacks
 * read and change that same struct, and the test then checks the log lines, the number of opens
 * and the saved history. The exit and open hooks script what the application does, and an open
 * hook can install the exit hook for the instance it starts. The closing test instead uses a
 * forked child, because it checks the polling wait against the real process table.
 */
#include "QuillmoorWatchdog/Watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using QuillmoorWatchdog::Environment;
using ::testing::Contains;
using ::testing::HasSubstr;

// A machine the watchdog watches: a pid file, live processes, a clock that
// moves only when the watchdog sleeps, and what happens when the watched
// application exits or is reopened.
struct FakeSystem {
    double t = 1'700'000'000;
    std::optional<PidFileRecord> pidFile;
    bool unparseableFile = false;
    // Unix seconds; while empty, the pid file reports no modification time.
    std::optional<double> modified;
    double boot = 1'699'990'000;
    std::set<std::int32_t> live;
    std::vector<Time::Date> history;
    std::vector<std::string> lines;
    std::string bundle = "/Applications/Quillmoor.app";
    // Empty stands for an `open` that could not be run at all, as opposed to one that ran and
    // returned a status.
    std::optional<int> openStatus = 0;
    int opens = 0;
    std::int32_t nextPid = 200;
    std::function<void(FakeSystem&)> onExit = [](FakeSystem&) {};
    std::function<void(FakeSystem&)> onOpen = [](FakeSystem&) {};

    // Sets the file and the live set together. Tests that want a dead instance's file assign
    // `pidFile` alone.
    void runningApp(std::int32_t pid) {
        pidFile = PidFileRecord{pid, "/Applications/Quillmoor.app/Contents/MacOS/Quillmoor"};
        live.insert(pid);
    }

    // The callbacks capture `this`, so the system must stay in place for as long as the
    // environment is used.
    Environment environment() {
        Environment env;
        env.ownPid = 42;
        env.readPidFile = [this] { return pidFile; };
        // An unparseable file exists although reading it yields no record; the watchdog has to
        // tell that from a removed file.
        env.pidFileExists = [this] { return pidFile.has_value() || unparseableFile; };
        env.pidFileModified = [this]() -> std::optional<Time::Date> {
            if (!pidFile || !modified) return std::nullopt;
            return Time::Date::fromUnix(*modified);
        };
        env.removePidFile = [this] { pidFile.reset(); };
        env.isLive = [this](const PidFileRecord& r) { return live.count(r.pid) > 0; };
        env.bootTime = [this] { return std::optional(Time::Date::fromUnix(boot)); };
        // The wait takes no simulated time. The pid leaves the live set before the hook runs, so
        // the hook can bring up a new instance without having it erased.
        env.waitForProcessExit = [this](std::int32_t pid) {
            live.erase(pid);
            onExit(*this);
        };
        // Sleeping is the only thing that moves the clock. The cut-off lies 100,000 simulated
        // seconds after the default start, far beyond the waits tested here.
        env.sleep = [this](double s) {
            t += s;
            if (t > 1'700'100'000) pidFile.reset(), unparseableFile = false;  // a runaway loop ends
        };
        env.now = [this] { return Time::Date::fromUnix(t); };
        env.loadHistory = [this] { return history; };
        env.saveHistory = [this](const std::vector<Time::Date>& h) { history = h; };
        env.bundlePath = [this] { return std::optional<std::filesystem::path>(bundle); };
        env.open = [this](const std::filesystem::path&) {
            ++opens;
            onOpen(*this);
            return Environment::OpenResult{openStatus, openStatus ? "" : "No such file or directory"};
        };
        env.log = [this](const std::string& l) { lines.push_back(l); };
        return env;
    }

    int run() { return QuillmoorWatchdog::run(environment()); }
};

// The relaunched application writes a new pid file and dies at once, uncleanly.
void relaunchedAppCrashes(FakeSystem& s) { s.pidFile = PidFileRecord{s.nextPid++, ""}; }

}  // namespace

TEST(Watchdog, CleanExitStandsDown) {
    FakeSystem s;
    s.runningApp(100);
    // Removing the pid file is what marks an exit as clean; the default hook leaves it, which
    // makes the exit unclean.
    s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"watchdog: started (pid 42)", "watchdog: app exited cleanly; standing down"}));
    EXPECT_EQ(s.opens, 0);
}

TEST(Watchdog, UncleanExitRelaunchesAndWatchesTheNewInstance) {
    FakeSystem s;
    s.runningApp(100);
    s.onExit = [](FakeSystem&) {};
    // The hook acts as the relaunched application: it comes up as pid 200 and later quits cleanly,
    // which ends the run.
    s.onOpen = [](FakeSystem& s) {
        s.runningApp(200);
        s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
    };
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.opens, 1);
    EXPECT_THAT(s.lines, Contains("watchdog: app pid 100 died with pid file present (unclean); relaunching"));
    EXPECT_EQ(s.lines.back(), "watchdog: app exited cleanly; standing down");
    ASSERT_EQ(s.history.size(), 1u);  // saved before the relaunch
}

TEST(Watchdog, CrashLoopStopsAfterThreeRelaunches) {
    FakeSystem s;
    s.runningApp(100);
    // The file names pids 200, 201 and 202 in turn, none of them live. With the first death of pid
    // 100 that makes four unclean exits, and the fourth is refused a relaunch.
    s.onOpen = relaunchedAppCrashes;
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.opens, 3);
    EXPECT_EQ(s.lines.back(), "watchdog: crash loop detected (3 relaunches in 300s); standing down");
}

TEST(Watchdog, RelaunchHistoryCarriesOverBetweenWatchdogs) {
    struct Case {
        double age;  // of three earlier relaunches, at the moment of the next one
        int opens;
    };
    for (const Case c : {Case{299.9, 0}, Case{300.0, 1}}) {
        FakeSystem s;
        // The wait itself takes no time, so the relaunch is decided `exitSettle` seconds after the
        // start. Counting the age back from that moment makes the three entries exactly 299.9 or
        // 300.0 seconds old: the younger ones still block the relaunch, while those at 300.0 no
        // longer count.
        for (int i = 0; i < 3; ++i) s.history.push_back(Time::Date::fromUnix(s.t + QuillmoorWatchdog::exitSettle - c.age));
        s.runningApp(100);
        s.onOpen = [](FakeSystem& s) {
            s.runningApp(200);
            s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
        };
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.opens, c.opens) << c.age;
    }
}

TEST(Watchdog, PidFileFromBeforeTheBootIsClearedUnlessItsAppRuns) {
    FakeSystem s;
    s.pidFile = PidFileRecord{100, ""};
    // One second before the boot, with pid 100 not live: the file is a leftover, not a crash to
    // recover from.
    s.modified = s.boot - 1;
    EXPECT_EQ(s.run(), 0);
    EXPECT_FALSE(s.pidFile);
    EXPECT_EQ(s.lines.back(), "watchdog: pid file predates this boot; clearing it and standing down");
    EXPECT_EQ(s.opens, 0);

    // Same boot: an unclean exit at once, without waiting.
    FakeSystem same;
    same.pidFile = PidFileRecord{100, ""};
    same.modified = same.boot + 1;
    same.onOpen = [](FakeSystem& s) {
        s.runningApp(200);
        s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
    };
    EXPECT_EQ(same.run(), 0);
    EXPECT_EQ(same.opens, 1);
}

TEST(Watchdog, NoPidFileWithinFifteenSeconds) {
    FakeSystem s;
    const double start = s.t;
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.lines.back(), "watchdog: no app pid file; standing down");
    // The elapsed time is the sum of the watchdog's sleeps, so the bounds check its own polling;
    // the upper one leaves room for less than a second of overshoot.
    EXPECT_GE(s.t - start, 15.0);
    EXPECT_LT(s.t - start, 16.0);
}

TEST(Watchdog, RelaunchFailures) {
    struct Case {
        std::string bundle;
        std::optional<int> openStatus;
        std::string firstLine;
    };
    // The first two cases keep a successful `open` status, so the bundle path alone makes them
    // fail; `.APP` shows that the extension is matched by case. The last case has an empty first
    // line, which skips that check.
    const std::vector<Case> cases{
        {"/opt/quillmoor/bin", 0, "watchdog: not running from an app bundle (/opt/quillmoor/bin); cannot relaunch"},
        {"/Applications/Quillmoor.APP", 0, "watchdog: not running from an app bundle (/Applications/Quillmoor.APP); cannot relaunch"},
        {"/Applications/Quillmoor.app", std::nullopt, "watchdog: open failed: No such file or directory"},
        {"/Applications/Quillmoor.app", 1, ""},
    };
    for (const auto& c : cases) {
        FakeSystem s;
        s.bundle = c.bundle;
        s.openStatus = c.openStatus;
        s.runningApp(100);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.lines.back(), "watchdog: relaunch failed; standing down") << c.bundle;
        if (!c.firstLine.empty()) {
            EXPECT_EQ(s.lines[s.lines.size() - 2], c.firstLine);
        }
    }
}

TEST(Watchdog, WhatTheSecondReadFinds) {
    // Another instance wrote its pid meanwhile: it is watched, nothing relaunched.
    FakeSystem other;
    other.runningApp(100);
    // Pid 300 replaces pid 100 in the file between the exit and the second read, so the file no
    // longer belongs to the dead process.
    other.onExit = [](FakeSystem& s) {
        s.runningApp(300);
        s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
    };
    EXPECT_EQ(other.run(), 0);
    EXPECT_EQ(other.opens, 0);

    // A file that no longer parses counts as unclean.
    FakeSystem broken;
    broken.runningApp(100);
    // No record can be read but the file still exists, so this must not pass for a clean quit.
    broken.onExit = [](FakeSystem& s) {
        s.pidFile.reset();
        s.unparseableFile = true;
    };
    broken.onOpen = [](FakeSystem& s) {
        s.unparseableFile = false;
        s.runningApp(200);
        s.onExit = [](FakeSystem& s) { s.pidFile.reset(); };
    };
    EXPECT_EQ(broken.run(), 0);
    EXPECT_THAT(broken.lines, Contains("watchdog: pid file unreadable after exit; treating as unclean"));
    EXPECT_EQ(broken.opens, 1);
}

TEST(Watchdog, RelaunchedAppThatWritesNoPidFile) {
    FakeSystem s;
    s.runningApp(100);
    s.onOpen = [](FakeSystem&) {};  // the dead instance's file stays
    EXPECT_EQ(s.run(), 0);
    EXPECT_THAT(s.lines, Contains("watchdog: relaunched app wrote no pid file within 30s"));
    // Each relaunch is waited on for 30 s, so three of them still fall within the 300 s window and
    // the guard ends the run.
    EXPECT_EQ(s.opens, 3);
    EXPECT_THAT(s.lines.back(), HasSubstr("crash loop detected"));
}

namespace {

// A live child that waits to be killed.
pid_t idleChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // pause() returns after a handled signal, so the loop keeps the child alive until it is
        // killed.
        for (;;) ::pause();
    }
    return pid;
}

TEST(WaitForProcessExit, WithoutAPidfdPollsUntilTheProcessIsGone) {
    const pid_t child = idleChild();
    ASSERT_GT(child, 0);
    int polls = 0;
    // Fails as a kernel without pidfd support does, which forces the polling path.
    const auto noPidfd = [](std::int32_t) {
        errno = ENOSYS;
        return -1;
    };
    QuillmoorWatchdog::waitForProcessExit(child, noPidfd, [&](double seconds) {
        EXPECT_EQ(seconds, QuillmoorWatchdog::exitPollInterval);
        if (++polls == 3) {
            ::kill(child, SIGKILL);
            // Blocks until the kill has taken effect, so the next check cannot still find the
            // child running. WNOWAIT leaves the zombie unreaped, which keeps its pid from being
            // reused before the waitpid below.
            siginfo_t info{};
            ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);  // a zombie: gone for the watchdog
        }
        ASSERT_LT(polls, 1000) << "never saw the process go";
    });
    EXPECT_EQ(polls, 3) << "a live application is not taken for dead";
    ::waitpid(child, nullptr, 0);

    // A process already gone returns at once, pidfd or not.
    QuillmoorWatchdog::waitForProcessExit(child, noPidfd, [&](double) { ADD_FAILURE() << "polled a gone process"; });
}

}  // namespace
