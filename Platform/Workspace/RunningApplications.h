#pragma once

// The workspace's applications on the simulated Mac: the ones installed
// (known by bundle identifier and path), the ones running with their bundle
// identifier, name, path and process identifier, the frontmost one, and the
// launch, quit and activate notifications.
//
// A running application is either a real process started from a bundle
// (`open -a`, the workspace's own open) or a simulated one that stands for
// an app without a process of its own (quillmoor-sim app launch). A real one
// that dies is reported as quit by the next look at the machine.
//
// Failure points: "workspace.appUserInfo" (launch and quit notifications
// arrive without the application in their user info), "workspace.open"
// (opening an application fails).

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

inline constexpr const char* NSWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* NSWorkspaceDidTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* NSWorkspaceDidActivateApplicationNotification = "NSWorkspaceDidActivateApplicationNotification";

// NSApplication.ActivationPolicy raw values: regular applications have a
// Dock icon and menus, accessory ones (menu-bar extras) neither.
enum class ActivationPolicy : int { regular = 0, accessory = 1, prohibited = 2 };
// "regular", "accessory", "prohibited"; none for any other word.
std::optional<ActivationPolicy> activationPolicyNamed(const std::string& word);

struct RunningApplication {
    std::optional<std::string> bundleIdentifier;  // none for a process without one
    int32_t processIdentifier = 0;
    std::string localizedName;
    std::optional<std::string> bundleURL;  // logical path of the bundle ("/Applications/Render.app")
    bool isTerminated = false;
    bool isActive = false;  // the frontmost application
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool operator==(const RunningApplication&) const = default;
};

struct InstalledApplication {
    std::string bundleIdentifier;
    std::string name;
    std::string path;  // logical path
    bool operator==(const InstalledApplication&) const = default;
};

// In launch order.
std::vector<RunningApplication> runningApplications();
std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier);
std::optional<RunningApplication> frontmostApplication();
// NSRunningApplication(processIdentifier:): none when no application runs as that process.
std::optional<RunningApplication> runningApplication(int32_t processIdentifier);

std::vector<InstalledApplication> installedApplications();
// What a file panel shows of a folder of the simulated Mac (a logical path
// such as "/Applications"): the applications installed in it, and a folder
// for each subfolder holding some. Sorted by name as the Finder sorts.
struct FolderItem {
    enum class Kind { folder, application };
    std::string name;  // the file name ("Render.app", "Utilities")
    std::string path;  // its logical path
    Kind kind = Kind::application;
    bool operator==(const FolderItem&) const = default;
};
std::vector<FolderItem> folderItems(const std::string& folder);
// The path of the installed application with that identifier (installed
// last wins), else of a bundle registered with launch services.
std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);

// Calls `handler` on `queue` for each launch, quit or activation (by the
// notification's name); the application is none when the notification's
// user info holds none.
class ApplicationObserver {
public:
    ApplicationObserver(std::string name, Sim::Executor queue,
                        std::function<void(const std::optional<RunningApplication>&)> handler);

private:
    Sim::KindObserver observer_;
};
std::unique_ptr<ApplicationObserver> addApplicationObserver(
    const std::string& name, Sim::Executor queue, std::function<void(const std::optional<RunningApplication>&)> handler);

// Starting and stopping.
struct LaunchRequest {
    std::optional<std::string> bundleIdentifier;
    std::string name;
    std::optional<std::string> path;
    std::optional<int32_t> pid;  // a real process already started; none: a simulated one
    bool activate = true;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
};
// The application's pid; none when the machine refused.
std::optional<int32_t> launch(const LaunchRequest& request);
// Quits the application found by pid, bundle identifier or name (every
// instance with that identifier or name). A real process gets SIGTERM.
Sim::Control::Result quit(const std::string& target);
Sim::Control::Result activate(const std::string& target);
Sim::Control::Result install(const InstalledApplication& app);
Sim::Control::Result uninstall(const std::string& bundleIdentifier);

// Opens the application named (installed name, bundle identifier or path of
// an .app): a bundle with an executable starts as a process, any other
// installed application as a simulated one. Its pid, or none.
std::optional<int32_t> openApplication(const std::string& nameOrPath);

// The bundle identifier of the application bundle at `path`: a bundle on
// disk gives its Info.plist's, a logical path of an installed application
// the one it was installed with; none for anything else or an empty one.
std::optional<std::string> bundleIdentifier(const std::string& path);

// The system beep; recorded in the simulated Mac's trace.
void beep();

// Opens a web address (or a file URL) in the default browser: the simulated
// Mac records it, in the trace and in the browser's list of pages opened
// (`quillmoor-sim pages`); nothing is fetched. A file URL whose file is not
// there is recorded as not found.
void openWebPage(const std::string& url);
struct OpenedWebPage {
    std::string url;
    bool found = true;  // false: a file URL without its file
    bool operator==(const OpenedWebPage&) const = default;
};
// The pages opened, oldest first (the last 100).
std::vector<OpenedWebPage> openedWebPages();
// Makes the browser's section known to the simulated Mac (its status line).
void registerBrowserWithSimulatedMac();
// Shows a folder in a Finder window; recorded the same way.
void revealInFinder(const std::string& path);
// The hardware model ("Mac15,3"), empty when unavailable.
std::string hardwareModel();

void registerApplicationsWithSimulatedMac();

}  // namespace Workspace
