#pragma once

// The window server of the simulated Mac: the windows on screen, each with
// its owner's pid and name, layer, alpha, window number and bounds (origin
// at the top left of the primary display, y growing downwards), read as the
// window list's descriptions: one dictionary per window, front to back.
//
// Applications the simulated Mac runs without a process of their own
// (System Settings) put their windows here; a window whose owner no longer
// runs is not listed.
//
// Failure point "windowServer.list": the next read returns nothing.

#include "Platform/Dispatch/Executor.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WindowServer {

// CGWindowListOption bits.
constexpr uint32_t kCGWindowListOptionAll = 0;
constexpr uint32_t kCGWindowListOptionOnScreenOnly = 1 << 0;
constexpr uint32_t kCGWindowListOptionIncludingWindow = 1 << 3;
constexpr uint32_t kCGWindowListExcludeDesktopElements = 1 << 4;
constexpr uint32_t kCGNullWindowID = 0;

// Keys of a window description.
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kCGWindowName = "kCGWindowName";
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";

struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Bounds&) const = default;
};

struct Window {
    uint32_t number = 0;
    int32_t ownerPID = 0;
    std::string ownerName;
    std::string name;
    int layer = 0;
    double alpha = 1;
    Bounds bounds;
    bool onScreen = true;
    bool operator==(const Window&) const = default;
};

// The descriptions (a JSON array of objects with the keys above), front to
// back. `option` picks on-screen windows only, desktop elements excluded
// (none exist here), or with kCGWindowListOptionIncludingWindow just
// `relativeToWindow`. None when the read fails.
std::optional<Sim::Json> CGWindowListCopyWindowInfo(uint32_t option, uint32_t relativeToWindow);

// "Bounds" of a description as a rectangle; none when it is missing or not
// a dictionary of four numbers (CGRectMakeWithDictionaryRepresentation).
std::optional<Bounds> boundsOf(const Sim::Json& description);

// The windows as stored, front to back, whoever owns them.
std::vector<Window> windows();

// Inside a transaction of another stand-in. A new window goes to the front
// and gets the next free number.
uint32_t addWindow(Sim::Transaction& tx, Window window);
bool removeWindow(Sim::Transaction& tx, uint32_t number);
bool hasWindow(Sim::Transaction& tx, uint32_t number);
// Moves the window to the front of the list.
void orderFront(Sim::Transaction& tx, uint32_t number);

// An application's own window (its pid as owner): listed while it is ordered in.
std::optional<uint32_t> openWindow(Window window);
Sim::Control::Result closeWindow(uint32_t number);

// Tells the other processes that `number` was raised over the windows on
// screen (the owner has done it), so that theirs of a higher level go back
// over it.
void announceOrderedFront(uint32_t number);
// Calls `callback` on `executor` for each such notice from another process,
// until the returned token is released.
std::shared_ptr<void> observeOrderedFrontElsewhere(Dispatch::Executor executor, std::function<void()> callback);

// One transaction each; notFound for an unknown window.
Sim::Control::Result setBounds(uint32_t number, Bounds bounds);
Sim::Control::Result setAlpha(uint32_t number, double alpha);
Sim::Control::Result setLayer(uint32_t number, int layer);

void registerWithSimulatedMac();

}  // namespace WindowServer
