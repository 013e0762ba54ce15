#include "Quillmoor/App/LaunchRecovery.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/QuillmoorController.h"
#include "Quillmoor/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

namespace {

// Written by the termination handler, read by the thread that hands the
// quit to the main queue (the handler itself may not touch the queue).
int quitPipe[2] = {-1, -1};

}  // namespace

const char* launchRecoveryOutcomeName(LaunchRecoveryOutcome outcome) {
    switch (outcome) {
        case LaunchRecoveryOutcome::clean: return "clean";
        case LaunchRecoveryOutcome::recoveredUncleanExit: return "recoveredUncleanExit";
        case LaunchRecoveryOutcome::anotherInstanceRunning: return "anotherInstanceRunning";
    }
    return "clean";
}

void registerLaunchDefaults(Preferences::Defaults& defaults) {
    defaults.registerDefaults({{"allowAgentScreenAccess", false}, {AppSettings::lowBatteryDisarmKey.name, AppSettings::lowBatteryDisarmKey.defaultValue}});
}

LaunchRecoveryOutcome checkPreviousRun() {
    // Bounded and non-blocking: something else put at the pid file's place
    // (a FIFO, a device, a huge file) is unreadable, which counts as clean.
    const auto text = FileManager::readFile(PidFile::url(), PidFile::maximumSize);
    if (!text) return LaunchRecoveryOutcome::clean;
    const auto record = PidFile::parse(*text);
    if (!record) {
        PidFile::remove();
        return LaunchRecoveryOutcome::clean;
    }
    const std::string pid = std::to_string(record->pid);
    if (PidFile::isLiveQuillmoor(*record)) {
        DiagnosticLog::log("launch: pid file present, pid " + pid + " is a live Quillmoor instance");
        return LaunchRecoveryOutcome::anotherInstanceRunning;
    }
    DiagnosticLog::log("launch: recovering from unclean exit of pid " + pid + "; clearing quillmoor kernel flag");
    if (clearKernelFlagOnFreshConnection()) {
        PidFile::remove();
    } else {
        DiagnosticLog::log("launch recovery: one-shot kernel flag clear FAILED");
    }
    return LaunchRecoveryOutcome::recoveredUncleanExit;
}

bool clearKernelFlagOnFreshConnection() {
    const auto service =
        IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching(IOKit::kIOPMRootDomainClass));
    if (service == 0) return false;
    IOKit::io_connect_t connect = 0;
    if (IOKit::IOServiceOpen(service, IOKit::mach_task_self(), 0, &connect) != IOKit::kIOReturnSuccess) {
        IOKit::IOObjectRelease(service);
        return false;
    }
    const bool cleared = sendLidSleepState(connect, false) == IOKit::kIOReturnSuccess;
    IOKit::IOServiceClose(connect);
    IOKit::IOObjectRelease(service);
    return cleared;
}

void crashSignalHandler(int signal) {
    const uint32_t connection = crashRestoreConnection;
    if (connection != 0) IOKit::IOConnectClearLidSleepFromSignalHandler(connection);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void alarmSignalHandler(int) { _exit(1); }

void terminationSignalHandler(int) {
    const int saved = errno;
    alarm(5);
    const uint32_t connection = crashRestoreConnection;
    if (connection != 0) IOKit::IOConnectClearLidSleepFromSignalHandler(connection);
    if (quitPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = write(quitPipe[1], &byte, 1);
    }
    errno = saved;
}

void installTerminationSignalHandlers(std::function<void()> onQuit) {
    for (int s : {SIGABRT, SIGSEGV, SIGBUS}) ::signal(s, crashSignalHandler);
    ::signal(SIGALRM, alarmSignalHandler);
    if (quitPipe[0] < 0 && pipe2(quitPipe, O_CLOEXEC) == 0) {
        fcntl(quitPipe[1], F_SETFL, fcntl(quitPipe[1], F_GETFL) | O_NONBLOCK);
        // Lives for the process, like the platform's signal sources.
        std::thread([fd = quitPipe[0], onQuit = std::move(onQuit)] {
            char byte = 0;
            for (;;) {
                const auto n = read(fd, &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                Dispatch::Queue::main().async(onQuit);
            }
        }).detach();
    }
    for (int s : {SIGTERM, SIGINT}) ::signal(s, terminationSignalHandler);
}

bool consumeSignalEndedSessionMarker(Preferences::Defaults& defaults) {
    if (!defaults.boolForKey("closedLidSessionEndedBySignal")) return false;
    defaults.removeObject("closedLidSessionEndedBySignal");
    if (!defaults.boolForKey("allowAgentScreenAccess")) return false;
    defaults.set("allowAgentScreenAccess", false);
    return true;
}
