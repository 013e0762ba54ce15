/*
 * Keeps the application running by reading its pid file: a file still there after the process has
 * gone means an unclean exit, and a missing file means a clean one. run() holds the loop and
 * reaches the system only through the functions in Environment, which live() binds to the real
 * clock, files and processes. Each round waits for the recorded process to exit, reads the file
 * again, asks the crash-loop guard for permission, reopens the bundle and waits for a new pid to
 * appear. The relaunch history is loaded at the start and saved before each relaunch.
 */
#include "QuillmoorWatchdog/Watchdog.h"
#include "Platform/Foundation/Process.h"
#include "Platform/Foundation/ProcessInfo.h"

#include "Platform/Foundation/ProcessIdentity.h"

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace QuillmoorWatchdog {

namespace {

// Returns when the stale check found nothing to do; true when it stood down.
bool clearStalePidFile(const Environment& env) {
    // Each unknown answer returns false, which leaves the decision to the main loop. A live record
    // is also left alone, whatever the date of its file.
    auto record = env.readPidFile();
    if (!record) return false;
    if (env.isLive(*record)) return false;
    auto boot = env.bootTime();
    if (!boot) return false;
    auto modified = env.pidFileModified();
    if (!modified) return false;
    // A file older than the boot belongs to a process that the restart ended, so it is no sign of
    // a crash. The boot time is cut to whole seconds: for a boot at 1000.7, a file written at
    // 1000.9 is compared with 1000 and kept.
    if (*modified < *boot) {
        env.log("watchdog: pid file predates this boot; clearing it and standing down");
        env.removePidFile();
        return true;
    }
    return false;
}

bool relaunchApp(const Environment& env) {
    auto bundle = env.bundlePath();
    const std::string path = bundle ? bundle->string() : std::string();
    // The live bundlePath can fall back to the executable's folder, so the extension is what
    // decides whether there is an application to open.
    if (!bundle || bundle->extension() != ".app") {
        env.log("watchdog: not running from an app bundle (" + path + "); cannot relaunch");
        return false;
    }
    auto result = env.open(*bundle);
    // No status means the tool did not start or did not finish; a nonzero status means it ran and
    // failed, and only the caller logs that.
    if (!result.status) {
        env.log("watchdog: open failed: " + result.error);
        return false;
    }
    return *result.status == 0;
}

void waitForNewPidFile(const Environment& env, std::int32_t oldPid) {
    const Time::Date limit = env.now() + newPidFileWait;
    for (;;) {
        if (!(env.now() < limit)) {
            env.log("watchdog: relaunched app wrote no pid file within 30s");
            // Giving up here does not end the watch. If the old file is still in place, the main
            // loop finds the same dead pid and asks for another relaunch, which the guard counts.
            return;
        }
        if (auto record = env.readPidFile(); record && record->pid != oldPid) return;
        env.sleep(newPidFilePoll);
    }
}

}  // namespace

int run(const Environment& env) {
    env.log("watchdog: started (pid " + std::to_string(env.ownPid) + ")");
    if (clearStalePidFile(env)) return 0;

    // Starting from the saved history means relaunches made by an earlier watchdog process still
    // count towards the three.
    CrashLoopGuard guard{3, 300.0, env.loadHistory()};
    // The deadline is set once, not per round. If the file is missing later than 15 seconds after
    // the start, the watchdog stands down without polling.
    const Time::Date deadline = env.now() + pidFileWait;

    for (;;) {
        auto record = env.readPidFile();
        if (!record) {
            if (!(env.now() < deadline)) {
                env.log("watchdog: no app pid file; standing down");
                return 0;
            }
            env.sleep(pidFilePoll);
            continue;
        }
        const std::int32_t pid = record->pid;
        if (env.isLive(*record)) {
            env.waitForProcessExit(pid);
            // The pause lets a removal or replacement of the file around the exit show up before
            // it is read again.
            env.sleep(exitSettle);
        }
        // For a recorded pid of 100 there are four outcomes: no file is a clean exit, an
        // unreadable file is treated as unclean, pid 200 sends the loop round to watch the new
        // instance, and pid 100 again is unclean.
        auto again = env.readPidFile();
        if (!again) {
            if (!env.pidFileExists()) {
                env.log("watchdog: app exited cleanly; standing down");
                return 0;
            }
            env.log("watchdog: pid file unreadable after exit; treating as unclean");
        } else if (again->pid != pid) {
            continue;  // a new instance owns the file
        }

        if (!guard.permitRelaunch(env.now())) {
            // The cast prints 300, where std::to_string on a floating-point value would add six
            // decimals.
            env.log("watchdog: crash loop detected (" + std::to_string(guard.maxRelaunches) + " relaunches in " +
                    std::to_string(static_cast<long long>(guard.window)) + "s); standing down");
            return 0;
        }
        // Saving before the launch keeps the record even if this process ends while the
        // application is being opened.
        env.saveHistory(guard.history);
        env.log("watchdog: app pid " + std::to_string(pid) + " died with pid file present (unclean); relaunching");
        if (!relaunchApp(env)) {
            env.log("watchdog: relaunch failed; standing down");
            return 0;
        }
        waitForNewPidFile(env, pid);
    }
}

void waitForProcessExit(std::int32_t pid, const std::function<int(std::int32_t)>& openPidfd,
                        const std::function<void(double)>& sleep) {
    // Blocks on the kernel's exit notice, so a running application costs no
    // processor time; testing the process after the notice is armed covers
    // one that exited before.
    if (const int fd = openPidfd(pid); fd >= 0) {
        if (::kill(pid, 0) == 0) {
            pollfd p{fd, POLLIN, 0};
            // The pidfd becomes readable when the process ends. A signal that interrupts the
            // endless poll gives EINTR, and the wait starts again.
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
        }
        ::close(fd);
        return;
    }
    // No pidfd (an older kernel, or a sandbox that refuses it): poll. The
    // start time tells the application from a process that reuses its pid.
    const auto start = Foundation::processStartTime(pid);
    // Without a start time there is no process to tell apart from a later one, so the wait ends at
    // once.
    if (!start) return;
    while (Foundation::isRunning(pid, *start)) sleep(exitPollInterval);
}

std::optional<Time::Date> bootTime() {
    const double seconds = std::floor(Time::clock()->bootTime().unixSeconds());
    // Written as a negated comparison so that NaN is rejected along with values below 1.
    if (!(seconds >= 1)) return std::nullopt;
    return Time::Date::fromUnix(seconds);
}

Environment Environment::live() {
    Environment env;
    env.ownPid = ::getpid();
    env.readPidFile = [] { return PidFile::read(); };
    env.pidFileExists = [] {
        std::error_code ec;
        // The error_code overload returns false on failure instead of throwing, so a failed check
        // reads as a missing file.
        return std::filesystem::exists(PidFile::url(), ec);
    };
    env.pidFileModified = []() -> std::optional<Time::Date> {
        std::error_code ec;
        const auto t = std::filesystem::last_write_time(PidFile::url(), ec);
        if (ec) return std::nullopt;
        // The file clock may count from another epoch than Unix time, so the value is converted
        // before it is compared with the boot time.
        const auto system = std::chrono::file_clock::to_sys(t);
        return Time::Date::fromUnix(std::chrono::duration<double>(system.time_since_epoch()).count());
    };
    env.removePidFile = [] { PidFile::remove(); };
    env.isLive = [](const PidFileRecord& r) { return PidFile::isLiveQuillmoor(r); };
    // Inside this member function the bare name would find the field bootTime, so the free
    // function needs its namespace; the same holds for waitForProcessExit below.
    env.bootTime = [] { return QuillmoorWatchdog::bootTime(); };
    env.waitForProcessExit = [](std::int32_t pid) {
        QuillmoorWatchdog::waitForProcessExit(
            pid, [](std::int32_t p) { return static_cast<int>(::syscall(SYS_pidfd_open, p, 0)); },
            [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); });
    };
    env.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    env.now = [] { return Time::now(); };
    env.loadHistory = [] { return RelaunchHistoryStore::load(RelaunchHistoryStore::defaultURL()); };
    env.saveHistory = [](const std::vector<Time::Date>& h) { RelaunchHistoryStore::save(h, RelaunchHistoryStore::defaultURL()); };
    env.bundlePath = []() -> std::optional<std::filesystem::path> {
        if (auto bundle = ServiceManagement::mainBundlePath()) return bundle;
        auto exe = Foundation::executablePath();
        if (!exe) return std::nullopt;
        return exe->parent_path();
    };
    // The lambda lets the default timeout apply, since a std::function does not carry default
    // arguments.
    env.open = [](const std::filesystem::path& bundle) { return openBundle(bundle); };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return env;
}

namespace {

std::string seconds(double value) {
    std::ostringstream text;
    text << value << "s";
    return text.str();
}

}  // namespace

Environment::OpenResult openBundle(const std::filesystem::path& bundle, double timeout) {
    Foundation::ToolRunOptions options;
    options.timeout = timeout;
    // The application it opens gets the watchdog's environment, as before.
    options.inheritsEnvironment = true;
    const auto run = Foundation::runTool(Tools::openPath, {bundle.string()}, options);
    if (run.launchError) return {std::nullopt, *run.launchError};
    // Tested before the signal, so a run that was ended at the limit is reported as a timeout even
    // if a signal is set too.
    if (run.timedOut) return {std::nullopt, std::string(Tools::openPath) + " did not finish within " + seconds(timeout)};
    // Follows the shell convention: signal 9 gives 137, which is nonzero and so counts as a failed
    // relaunch.
    if (run.signal) return {128 + *run.signal, ""};
    return {run.exitStatus.value_or(1), ""};
}

}  // namespace QuillmoorWatchdog
