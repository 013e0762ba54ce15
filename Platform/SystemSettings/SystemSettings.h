#pragma once

// System Settings on the simulated Mac: an application without a process of
// its own (bundle identifier "com.apple.systempreferences"), started by
// opening an "x-apple.systempreferences:PANE?ANCHOR" URL or the Login Items
// settings, with one window in the window server's list. It comes to the
// front whenever it opens a pane; `quillmoor-sim settings ...` moves and
// closes its window, flips the grants its panes show and drops an
// application onto the Accessibility list.
//
// The Accessibility list is the per-application trust the Mac keeps: an
// application dropped onto it is added with its switch on.
//
// A person who wants to see the window turns the viewer on
// (`quillmoor-sim settings viewer on`): opening System Settings then also
// starts `quillmoor-system-settings`, a small window of our own that shows
// the panes and takes the toggles and drops.
//
// Failure points: "systemSettings.open" (opening a settings URL shows
// nothing), "systemSettings.drop" (the Accessibility list refuses a drop).

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"
#include "Platform/WindowServer/WindowList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SystemSettings {

inline constexpr const char* bundleIdentifier = "com.apple.systempreferences";
inline constexpr const char* applicationName = "System Settings";
inline constexpr const char* applicationPath = "/System/Applications/System Settings.app";
inline constexpr const char* urlScheme = "x-apple.systempreferences";
inline constexpr const char* securityPane = "com.apple.preference.security";
inline constexpr const char* loginItemsPane = "com.apple.LoginItems-Settings.extension";

// Where a new window opens (top-left origin, as the window server).
inline constexpr WindowServer::Bounds defaultBounds{240, 120, 715, 560};

struct Shown {
    int32_t pid = 0;
    uint32_t window = 0;
    std::string pane;
    std::string anchor;
    WindowServer::Bounds bounds;
    bool frontmost = false;
    bool operator==(const Shown&) const = default;
};
// System Settings with its window, while it runs.
std::optional<Shown> shown();

// The pane and anchor of "x-apple.systempreferences:PANE?ANCHOR"; none for
// any other text.
struct Location {
    std::string pane;
    std::string anchor;
    bool operator==(const Location&) const = default;
};
std::optional<Location> parseURL(const std::string& url);

enum class OpenResult { opened, notASettingsURL, failed };
// Starts System Settings when it does not run, opens its window at the
// pane and brings it to the front.
OpenResult openURL(const std::string& url);
// SMAppService.openSystemSettingsLoginItems.
OpenResult openLoginItems();

// The person moves or resizes the window; `invalid` for an empty size,
// `notFound` while System Settings does not run.
Sim::Control::Result move(double x, double y, std::optional<double> width = std::nullopt,
                          std::optional<double> height = std::nullopt);
// Closing the window quits System Settings.
Sim::Control::Result close();
Sim::Control::Result bringToFront();

struct ListedApplication {
    std::string bundleIdentifier;
    std::string name;
    std::string path;
    bool enabled = false;
    bool operator==(const ListedApplication&) const = default;
};
std::vector<ListedApplication> accessibilityList();
// Whether the application is in the list with its switch on.
bool accessibilityAllowed(const Sim::MachineState& state, const std::string& bundleIdentifier);

// The user drops an application bundle onto the Accessibility list: it is
// added (or switched back on). `invalid` unless System Settings shows the
// Accessibility pane and the path is an application bundle.
Sim::Control::Result drop(const std::string& bundlePath);
// The last drop onto the list, as System Settings took it: numbered from 1,
// the bundle's path without a trailing slash, and whether the list took it.
// What a drag source learns of the drop's end is only what the target said
// it would do; this is what it did.
struct DropRecord {
    uint64_t serial = 0;
    std::string path;
    bool taken = false;
    bool operator==(const DropRecord&) const = default;
};
std::optional<DropRecord> lastDrop();
// The user flips the switch of an application in the list (found by bundle
// identifier or name); switching on one that is not listed adds it.
Sim::Control::Result setAccessibility(const std::string& application, bool enabled);
// Removes it from the list.
Sim::Control::Result removeFromAccessibility(const std::string& application);

// The viewer program started with System Settings, or none.
Sim::Control::Result setViewer(std::optional<std::string> program);
// The viewer says it runs, so that opening again starts no second one.
Sim::Control::Result viewerStarted(int32_t pid);

void registerWithSimulatedMac();

}  // namespace SystemSettings
