#pragma once

// The relaunch watchdog: watches the application through its pid file and
// reopens it after an exit that left the pid file behind, at most three
// times in 300 seconds. One blocking loop; every stand-down returns 0.

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/PidFile.h"
#include "QuillmoorCore/RelaunchHistory.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuillmoorWatchdog {

inline constexpr double pidFileWait = 15.0;
inline constexpr double pidFilePoll = 1.0;
inline constexpr double exitSettle = 0.2;
inline constexpr double newPidFileWait = 30.0;
inline constexpr double newPidFilePoll = 0.5;

// What the watchdog reads of and does to the system.
struct Environment {
    std::int32_t ownPid = 0;
    std::function<std::optional<PidFileRecord>()> readPidFile;
    std::function<bool()> pidFileExists;
    std::function<std::optional<Time::Date>()> pidFileModified;
    std::function<void()> removePidFile;
    std::function<bool(const PidFileRecord&)> isLive;
    std::function<std::optional<Time::Date>()> bootTime;
    // Blocks until the process has exited.
    std::function<void(std::int32_t pid)> waitForProcessExit;
    std::function<void(double seconds)> sleep;
    std::function<Time::Date()> now;
    std::function<std::vector<Time::Date>()> loadHistory;
    std::function<void(const std::vector<Time::Date>&)> saveHistory;
    // The watchdog's own main bundle.
    std::function<std::optional<std::filesystem::path>()> bundlePath;
    // Runs /usr/bin/open with the bundle path and waits for it: its exit
    // status, or why it could not be started or did not finish.
    struct OpenResult {
        std::optional<int> status;
        std::string error;
    };
    std::function<OpenResult(const std::filesystem::path& bundle)> open;
    std::function<void(const std::string&)> log;

    // The live environment of the program.
    static Environment live();
};

// Opens the bundle with /usr/bin/open through the tool runner and waits at
// most `timeout` seconds for it (then ends it): a hung `open` must not keep
// the watchdog from standing down.
inline constexpr double openTimeout = 30.0;
Environment::OpenResult openBundle(const std::filesystem::path& bundle, double timeout = openTimeout);

// Blocks until `pid` has exited: on the kernel's exit notice (`openPidfd`
// gives a pidfd, or -1), else by checking the process, with the start time
// it has now, every `pollInterval` seconds through `sleep`.
inline constexpr double exitPollInterval = 1.0;
void waitForProcessExit(std::int32_t pid, const std::function<int(std::int32_t)>& openPidfd,
                        const std::function<void(double)>& sleep);

// Runs the watchdog until it stands down; returns the exit status (0).
int run(const Environment& env);

// The boot time of the simulated Mac (whole seconds), or nothing.
std::optional<Time::Date> bootTime();

}  // namespace QuillmoorWatchdog
