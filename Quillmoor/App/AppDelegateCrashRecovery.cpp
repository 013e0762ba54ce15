// What crash recovery needs from the running application: its pid file in
// place, and its watchdog running while a session is armed.
//
// A pid file that cannot be written (a full disk) leaves an armed Mac with
// nothing to recover it after a crash, so the failure is logged once, the
// write is retried every few seconds, and every arm is refused with a notice
// until the record is in place. A watchdog that was killed, or stood down
// because it found no pid file in time, is registered again at the next arm,
// every few seconds while armed, and once a late pid file lands.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Foundation/ProcessInfo.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/Helper/RelaunchAgentController.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

namespace {

constexpr double pidFileRetrySeconds = 5.0;
constexpr double relaunchAgentCheckSeconds = 5.0;

bool writeOwnPidFile() {
    const std::string executable = Foundation::executablePath().value_or(std::filesystem::path()).string();
    return PidFile::writeOwn(executable);
}

}  // namespace

void AppDelegate::writePidFile() {
    if (writeOwnPidFile()) return;
    const int error = errno;
    DiagnosticLog::log(std::string("pid file could not be written (") + std::strerror(error) +
                       "); arming is refused until it is, retrying");
    pidFileOwed = true;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    pidFileRetryTimer = Dispatch::Timer::repeating(Dispatch::Queue::main(), pidFileRetrySeconds, [weak] {
        if (auto s = weak.lock()) s->ensurePidFile();
    });
}

bool AppDelegate::ensurePidFile() {
    if (!pidFileOwed) return true;
    if (!writeOwnPidFile()) return false;
    pidFileOwed = false;
    pidFileRetryTimer.cancel();
    DiagnosticLog::log("pid file written after an earlier failure; crash recovery is active");
    // The watchdog stands down when it finds no pid file soon after it starts.
    if (relaunchAgent) relaunchAgent->ensureRunning();
    return true;
}

void AppDelegate::followRelaunchProtection() {
    if (!isEnabled) {
        relaunchAgentCheckTimer.cancel();
        return;
    }
    if (relaunchAgentCheckTimer.isValid() || !relaunchAgent) return;
    relaunchAgent->ensureRunning();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    relaunchAgentCheckTimer = Dispatch::Timer::repeating(Dispatch::Queue::main(), relaunchAgentCheckSeconds, [weak] {
        auto s = weak.lock();
        if (s && s->relaunchAgent) s->relaunchAgent->ensureRunning();
    });
}
