#pragma once

// Service management and the simulated launchd.
//
// `SMAppService::daemon("<id>.helper.plist")` and `::agent("<id>.agent.plist")`
// stand for the launch property lists inside the main bundle
// (Contents/Library/LaunchDaemons, Contents/Library/LaunchAgents).
// Registering records the job in the simulated Mac; a daemon is started on
// demand when a client connects to one of its Mach services (XPC asks
// launchd through `installOnDemandStart`), an agent when it is registered
// and at login. `launchctl print` and `kickstart` act on the same jobs.
//
// A job whose property list asks for KeepAlive is run by the simulated
// launchd's supervisor (/sbin/launchd: one process per simulated Mac, started
// with the first such job, the parent of the jobs it runs), which starts it
// again when it ends as the key asks, no sooner than ThrottleInterval seconds
// (10 by default) after its last start. The supervisor ends when it has had
// nothing to run for a few seconds, at shut-down, and when its Mac's folder
// is gone. Failure point "launchd.keepAlive": an ended job is not started again.

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ServiceManagement {

// SMAppService.Status
enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

struct Error {
    int code = 0;
    std::string localizedDescription;
};

class SMAppService {
public:
    enum class Kind { daemon, agent };

    static SMAppService daemon(std::string plistName);
    static SMAppService agent(std::string plistName);

    // `register`: records the job from the bundle's property list (an agent
    // is started at once). Nothing on success.
    [[nodiscard]] std::optional<Error> registerService() const;
    [[nodiscard]] std::optional<Error> unregister() const;
    Status status() const;

    Kind kind() const { return kind_; }
    const std::string& plistName() const { return plistName_; }
    // The property list's location inside the main bundle.
    std::filesystem::path plistPath() const;

private:
    SMAppService(Kind kind, std::string plistName) : kind_(kind), plistName_(std::move(plistName)) {}
    Kind kind_;
    std::string plistName_;
};

// The ".app" folder holding the running executable (found by walking up from
// it); nothing outside a bundle.
std::optional<std::filesystem::path> mainBundlePath();
// $QUILLMOOR_BUNDLE_PATH overrides it (tests of programs outside the bundle).

}  // namespace ServiceManagement

namespace Launchd {

// KeepAlive as launchd reads it: false or absent, true, or a dictionary
// whose SuccessfulExit asks for a start again only after an end of that kind
// (true: exit status 0; false: any other end, a signal included).
enum class KeepAlive { never, always, afterSuccessfulExit, afterUnsuccessfulExit };

struct LaunchPlist {
    std::string label;
    std::string program;                  // Program, or ProgramArguments[0]
    std::vector<std::string> arguments;   // ProgramArguments
    std::vector<std::string> machServices;
    bool runAtLoad = false;
    KeepAlive keepAlive = KeepAlive::never;
    double throttleInterval = 10;  // ThrottleInterval: the least time between two starts, seconds
    std::optional<std::string> bundleProgram;  // BundleProgram, relative to the bundle
};
// An XML or binary launchd property list; nothing when it lacks a Label or a program.
std::optional<LaunchPlist> parsePlist(const std::filesystem::path& path);

struct Job {
    std::string label;
    std::string domain;  // "system" or "gui/<uid>"
    std::string program;  // absolute path of the executable
    std::vector<std::string> machServices;
    bool approved = true;
    int32_t pid = 0;              // the running instance, 0 when none
    uint64_t pidStartTime = 0;
    int runs = 0;
    std::optional<int> lastExitStatus;
    KeepAlive keepAlive = KeepAlive::never;
    double throttleInterval = 10;
};

std::optional<Job> job(const std::string& label);
std::vector<Job> jobs();

// Whether new daemon registrations wait for the user's approval in
// System Settings (the simulated Mac's setting), and the user's answer.
Sim::Control::Result setApprovalRequired(bool required);
Sim::Control::Result approve(const std::string& label);

// Starts the job now unless it runs; with `kill` a running instance is
// killed first. The new pid, or nothing when the job is unknown or the
// program cannot be started.
std::optional<int32_t> kickstart(const std::string& label, bool kill = false);
// Starts the job that serves `serviceName` unless it runs, and waits (a few
// seconds at most) until it listens. False when no job serves it.
[[nodiscard]] bool startOnDemand(const std::string& serviceName, bool privileged);
// Makes XPC start services on demand through this launchd.
void installOnDemandStart();
// Starts every registered agent of this user (a simulated login).
void login();
// The Mac restarts and the user logs in again: what a reboot resets
// (Sim::Control::reboot), then every registered agent starts, as
// `quillmoor-sim reboot` does it.
Sim::Control::Result restart();

// Shuts the simulated Mac's launchd down, as the machine's power-off does:
// every running instance of a job (agents, on-demand daemons) and every
// application `open` started is killed, and from then on nothing is started
// (kickstart, on-demand start and `open` refuse; a process that was being
// started meanwhile is killed as it is recorded). Returns once they are gone.
// Tearing a temporary simulated Mac down calls it, so that nothing started
// on it outlives it.
void shutDown();
bool isShutDown();
// Records an application just started on this Mac's behalf (by `open` or
// launch services) so that shutting down stops it. False, with the process
// killed, when the Mac has been shut down meanwhile.
[[nodiscard]] bool adoptApplication(int32_t pid, const std::string& path);

// The caller's environment naming this simulated Mac, as agents and
// applications get it.
std::vector<std::string> userEnvironment();

// Starts `argv` with exactly `environment`, in a session of its own and
// detached from the caller (it outlives it, as launchd's children do), its
// standard streams on /dev/null. The new pid, or nothing.
std::optional<int32_t> spawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
// The applications started so that still run.
std::vector<Sim::ProcessIdentity> launchedApplications();

// The supervisor of this Mac's keep-alive jobs, while one runs.
std::optional<Sim::ProcessIdentity> supervisor();

// Gives `quillmoor-sim status` readable lines for launchd's jobs.
void registerWithSimulatedMac();

// `launchctl print <domain>/<label>` text; nothing when the job is unknown.
std::optional<std::string> print(const std::string& domainTarget);

}  // namespace Launchd
