#pragma once

// The system tools of the simulated Mac: small programs of ours that print
// what the Mac's own tools print, at the Mac's logical paths.
//
//   /usr/bin/pmset     -g custom | -g sched | -b|-c|-a <key> <value> | displaysleepnow | sleepnow
//   /usr/sbin/nvram    -p | <name> | <name>=<value> | -d <name>
//   /usr/bin/bioutil   -r -s | -w -s -u 0|1
//   /bin/launchctl     print <domain>/<label> | kickstart [-k] <domain>/<label>
//   /sbin/launchd      the supervisor of the keep-alive jobs (Platform/ServiceManagement)
//   /usr/bin/open      <path of an .app bundle> | -a <application> | <URL> (to the application registered for its scheme)
//   /usr/sbin/netstat  -an -p tcp (the remote sessions' connections, Platform/Network/RemoteSessions.h)
//   /usr/bin/tmutil    status (Time Machine's backup session, running or not)
//   /usr/bin/shortcuts list | run <name>   (the user's shortcut library, below)
//
// `executable` gives the program that stands at a logical path: a link
// inside the simulated Mac (<simulated Mac>/root/usr/bin/pmset) to the
// built tool. A tool learns which simulated Mac it belongs to from the path
// it was started at, so it needs no environment: the helper runs tools with
// none. The tools never run a shell or look anything up in PATH.
//
// Faults for tests: a tool can hang (until killed), exit with a status,
// print other text, or write to standard error, for a number of runs, or be
// missing from the Mac altogether.

#include "Platform/Sim/Control.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tools {

inline constexpr const char* pmsetPath = "/usr/bin/pmset";
inline constexpr const char* nvramPath = "/usr/sbin/nvram";
inline constexpr const char* bioutilPath = "/usr/bin/bioutil";
inline constexpr const char* launchctlPath = "/bin/launchctl";
inline constexpr const char* launchdPath = "/sbin/launchd";
inline constexpr const char* openPath = "/usr/bin/open";
inline constexpr const char* netstatPath = "/usr/sbin/netstat";
inline constexpr const char* tmutilPath = "/usr/bin/tmutil";
inline constexpr const char* shortcutsPath = "/usr/bin/shortcuts";

// The tool's name ("pmset") for a logical path; nothing for other paths.
std::optional<std::string> toolName(std::string_view logicalPath);
// The logical path of the tool named ("pmset" -> "/usr/bin/pmset"); nothing for other names.
std::optional<std::string> toolPath(std::string_view name);

// Where the build put the tools: $QUILLMOOR_TOOLS_DIR, else the build's own.
std::filesystem::path builtToolsDirectory();

// The physical executable for a logical tool path, linked into the simulated
// Mac on first use; nothing for a path that is no tool of ours or when the
// link cannot be made.
std::optional<std::filesystem::path> executable(std::string_view logicalPath);

struct Fault {
    bool hang = false;                       // block until killed (after printing)
    bool ignoreTerminate = false;            // a hang that a termination request does not end
    std::optional<int> exitStatus;           // exit with this status instead
    std::optional<std::string> stdoutText;   // print this instead of the tool's output
    std::string stderrText;                  // also write this to standard error
    bool skipChange = false;                 // report success and change nothing
    int times = -1;                          // runs it applies to; -1: until cleared
    bool missing = false;                    // not installed: no executable at its path (until cleared)
};
// For the tool named ("pmset", "nvram", "bioutil", "launchctl", "open", "tmutil", "netstat", "shortcuts").
Sim::Control::Result setFault(const std::string& tool, const Fault& fault);
Sim::Control::Result clearFault(const std::string& tool);

// The settings the tools show, for tests and the simulator.
struct Settings {
    // pmset profiles: key -> value
    std::vector<std::pair<std::string, long long>> battery;
    std::vector<std::pair<std::string, long long>> ac;
    std::vector<std::pair<std::string, std::string>> nvram;
    bool touchIDUnlock = true;
};
Settings settings();
Sim::Control::Result setPmset(bool battery, const std::string& key, std::optional<long long> value);

// Low Power Mode as the power profile in use says (the battery profile on
// battery, else the AC one): its first low-power entry, "lowpowermode" 0/1
// or "powermode" 1. Every change of it, by pmset or by a change of power
// source, posts the message `powerStateEventKind`.
bool lowPowerModeIn(const Sim::MachineState& state);
bool lowPowerModeOfProfile(const Sim::Json& profile);
inline constexpr const char* powerStateEventKind = "powerState";
// Low Power Mode on or off in both profiles, as the user's switch in System Settings.
Sim::Control::Result setLowPowerMode(bool on);
Sim::Control::Result setNvram(const std::string& name, std::optional<std::string> value);
Sim::Control::Result setTouchIDUnlock(bool enabled);

// Time Machine's backup session, as `tmutil status` shows it. Failure point
// "tmutil.status": the tool exits with the code.
Sim::Control::Result setBackupRunning(bool running);
bool backupRunning();
// The user's shortcuts, in the order `shortcuts list` prints them. Each can
// be made to hang when run (until killed) or to end with a status; `list`
// itself can hang or fail; like every tool it can be missing altogether
// (`setFault("shortcuts", {.missing = true})`).
struct Shortcut {
    std::string name;
    bool hangs = false;
    int exitStatus = 0;
    bool operator==(const Shortcut&) const = default;
};
struct ShortcutRun {
    std::string name;
    int pid = 0;
    bool operator==(const ShortcutRun&) const = default;
};
struct ShortcutLibrary {
    std::vector<Shortcut> shortcuts;
    bool listHangs = false;
    std::optional<int> listExitStatus;  // list fails with this status
    bool toolMissing = false;           // the tool's fault says it is not installed
    std::vector<ShortcutRun> runs;      // the last 20 `run`s, the latest last
};
ShortcutLibrary shortcutLibrary();
// A name already there keeps its place and takes the new behaviour.
Sim::Control::Result addShortcut(const Shortcut& shortcut);
Sim::Control::Result removeShortcut(const std::string& name);
Sim::Control::Result setShortcutBehaviour(const std::string& name, bool hangs, int exitStatus);
Sim::Control::Result setShortcutsListBehaviour(bool hangs, std::optional<int> exitStatus);
Sim::Control::Result clearShortcutRuns();

// Gives `quillmoor-sim status` readable lines for the tools' settings.
void registerWithSimulatedMac();

// A tool program's whole run (its main calls this).
int toolMain(std::string_view tool, int argc, char** argv);

}  // namespace Tools

// The power-management framework's scheduled power events, kept by the
// simulated Mac and shown by `pmset -g sched`.
namespace IOKit {

// IOReturn-style results: 0 success.
[[nodiscard]] int IOPMSchedulePowerEvent(double unixSeconds, const std::string& scheduledBy, const std::string& type);
[[nodiscard]] int IOPMCancelScheduledPowerEvent(double unixSeconds, const std::string& scheduledBy, const std::string& type);

struct ScheduledPowerEvent {
    double unixSeconds = 0;
    std::string scheduledBy;
    std::string eventType;
    bool operator==(const ScheduledPowerEvent&) const = default;
};
// Nothing when the events cannot be read.
std::optional<std::vector<ScheduledPowerEvent>> IOPMCopyScheduledPowerEvents();

}  // namespace IOKit
