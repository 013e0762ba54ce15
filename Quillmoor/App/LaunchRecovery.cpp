#include "Quillmoor/App/LaunchRecovery.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <thread>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/QuillmoorController.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

namespace {

// Written by the termination handler, read by the thread that hands the
// quit to the main queue (the handler itself may not touch the queue).
int quitPipe[2] = {-1, -1};

// Everything the crash handler writes, prepared while the process is sound:
// a signal handler may only make plain system calls.
struct CrashRecord {
    char pidPath[PATH_MAX] = {};
    char pidTemporary[PATH_MAX] = {};
    char pidText[PATH_MAX + 16] = {};
    std::size_t pidTextSize = 0;
    char logPath[PATH_MAX] = {};
    // The application's clock less the system's, in seconds, when prepared.
    double clockOffset = 0;
    volatile sig_atomic_t ready = 0;
};
CrashRecord crashRecord;

bool copyPath(char (&to)[PATH_MAX], const std::string& from) {
    if (from.size() >= sizeof to) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// Appends `text` at `at` within `size`; the new end.
std::size_t put(char* out, std::size_t at, std::size_t size, const char* text) {
    while (*text && at < size) out[at++] = *text++;
    return at;
}

std::size_t putNumber(char* out, std::size_t at, std::size_t size, long long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 20);
    while (n < width) digits[n++] = '0';
    if (negative && at < size) out[at++] = '-';
    while (n > 0 && at < size) out[at++] = digits[--n];
    return at;
}

// "[YYYY-MM-DDThh:mm:ss.sssZ] " for a time in milliseconds since 1970, as
// the diagnostics log stamps its lines (civil date from the day count).
std::size_t putStamp(char* out, std::size_t at, std::size_t size, long long millis) {
    long long seconds = millis / 1000, ms = millis % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    long long days = seconds / 86400, secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2);
    at = put(out, at, size, "[");
    at = putNumber(out, at, size, year, 4);
    at = put(out, at, size, "-");
    at = putNumber(out, at, size, month, 2);
    at = put(out, at, size, "-");
    at = putNumber(out, at, size, day, 2);
    at = put(out, at, size, "T");
    at = putNumber(out, at, size, secondOfDay / 3600, 2);
    at = put(out, at, size, ":");
    at = putNumber(out, at, size, secondOfDay / 60 % 60, 2);
    at = put(out, at, size, ":");
    at = putNumber(out, at, size, secondOfDay % 60, 2);
    at = put(out, at, size, ".");
    at = putNumber(out, at, size, ms, 3);
    return put(out, at, size, "Z] ");
}

double systemSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Signal context: the crash goes into the log, and a pid file the quit
// sequence removed comes back, so neither the log nor the watchdog reads
// this exit as clean.
void recordCrash(int signal) {
    if (!crashRecord.ready) return;
    const bool putBack = access(crashRecord.pidPath, F_OK) != 0;
    if (putBack) {
        const int fd = open(crashRecord.pidTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            const bool written = write(fd, crashRecord.pidText, crashRecord.pidTextSize) == static_cast<ssize_t>(crashRecord.pidTextSize);
            close(fd);
            if (!written || rename(crashRecord.pidTemporary, crashRecord.pidPath) != 0) unlink(crashRecord.pidTemporary);
        }
    }
    char line[256];
    const std::size_t size = sizeof line - 1;
    const double now = systemSeconds() + crashRecord.clockOffset;
    std::size_t at = putStamp(line, 0, size, static_cast<long long>(now * 1000));
    at = put(line, at, size, "crash (signal ");
    at = putNumber(line, at, size, signal, 1);
    at = put(line, at, size, putBack ? "): not a clean exit; pid file put back for the watchdog" : "): not a clean exit");
    line[at++] = '\n';
    const int log = open(crashRecord.logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log >= 0) {
        [[maybe_unused]] const auto n = write(log, line, at);
        close(log);
    }
}

}  // namespace

void prepareCrashRecord(std::int32_t pid, std::string_view executablePath) {
    crashRecord.ready = 0;
    const std::string pidPath = PidFile::url().string();
    const std::string text = std::to_string(pid) + "\n" + std::string(executablePath);
    if (!copyPath(crashRecord.pidPath, pidPath) || !copyPath(crashRecord.pidTemporary, pidPath + ".crash") ||
        !copyPath(crashRecord.logPath, DiagnosticLog::logFile().string()) || text.size() > sizeof crashRecord.pidText)
        return;
    std::memcpy(crashRecord.pidText, text.data(), text.size());
    crashRecord.pidTextSize = text.size();
    crashRecord.clockOffset = Time::now().unixSeconds() - systemSeconds();
    crashRecord.ready = 1;
}

const char* launchRecoveryOutcomeName(LaunchRecoveryOutcome outcome) {
    switch (outcome) {
        case LaunchRecoveryOutcome::clean: return "clean";
        case LaunchRecoveryOutcome::recoveredUncleanExit: return "recoveredUncleanExit";
        case LaunchRecoveryOutcome::anotherInstanceRunning: return "anotherInstanceRunning";
    }
    return "clean";
}

void registerLaunchDefaults(Preferences::Defaults& defaults) {
    defaults.registerDefaults({{AgentScreenAuto::enabledKey.name, AgentScreenAuto::enabledKey.defaultValue}, {AppSettings::lowBatteryDisarmKey.name, AppSettings::lowBatteryDisarmKey.defaultValue}});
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
        (void)IOKit::IOObjectRelease(service);  // our reference, just taken
        return false;
    }
    const bool cleared = sendLidSleepState(connect, false) == IOKit::kIOReturnSuccess;
    // The connection served its one call; closing it cannot change what the call did.
    (void)IOKit::IOServiceClose(connect);
    (void)IOKit::IOObjectRelease(service);
    return cleared;
}

void crashSignalHandler(int signal) {
    const uint32_t connection = crashRestoreConnection;
    // Nothing more is safe in a signal handler; a failed clear is recovered at the next launch.
    if (connection != 0) (void)IOKit::IOConnectClearLidSleepFromSignalHandler(connection);
    recordCrash(signal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void alarmSignalHandler(int) { _exit(1); }

void terminationSignalHandler(int) {
    const int saved = errno;
    alarm(5);
    const uint32_t connection = crashRestoreConnection;
    // Nothing more is safe in a signal handler; a failed clear is recovered at the next launch.
    if (connection != 0) (void)IOKit::IOConnectClearLidSleepFromSignalHandler(connection);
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
    if (!defaults.value(AppSettings::closedLidSessionEndedBySignalKey)) return false;
    defaults.removeObject(AppSettings::closedLidSessionEndedBySignalKey.name);
    if (!defaults.value(AgentScreenAuto::enabledKey)) return false;
    defaults.set(AgentScreenAuto::enabledKey, false);
    return true;
}
