#pragma once

// Flags-changed event monitors of the simulated Mac: the modifier keys the
// user presses reach global and local monitors on the main queue. The
// simulated Mac injects the events (`postFlagsChanged`, `quillmoor-sim key`).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Sim/Events.h"

namespace Events {

constexpr uint64_t NSEventMaskFlagsChanged = 4096;

// Device-independent modifier flags and the device-dependent Option bits.
constexpr uint64_t NSEventModifierFlagCapsLock = 1ull << 16;
constexpr uint64_t NSEventModifierFlagShift = 1ull << 17;
constexpr uint64_t NSEventModifierFlagControl = 1ull << 18;
constexpr uint64_t NSEventModifierFlagOption = 1ull << 19;
constexpr uint64_t NSEventModifierFlagCommand = 1ull << 20;
constexpr uint64_t NSEventModifierFlagNumericPad = 1ull << 21;
constexpr uint64_t NSEventModifierFlagHelp = 1ull << 22;
constexpr uint64_t NSEventModifierFlagFunction = 1ull << 23;
constexpr uint64_t NX_DEVICELALTKEYMASK = 0x20;
constexpr uint64_t NX_DEVICERALTKEYMASK = 0x40;

struct Event {
    uint64_t type = 12;  // flags changed
    uint64_t modifierFlags = 0;
};

class Monitor;
using MonitorToken = std::shared_ptr<Monitor>;

// Events of other applications; none when the monitor cannot be installed
// (failure "events.globalMonitor").
MonitorToken addGlobalMonitorForEvents(uint64_t mask, std::function<void(const Event&)> handler, Sim::Executor queue);
// Events sent to this application; the handler returns the event to pass on.
MonitorToken addLocalMonitorForEvents(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler,
                                      Sim::Executor queue);
void removeMonitor(MonitorToken& token);

// The modifier flags held now, as the HID system or the combined session
// sees them; cheap enough to read at display rates from any thread.
using CGEventSourceStateID = int32_t;
constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;
uint64_t CGEventSourceFlagsState(CGEventSourceStateID stateID);

// The user changes the modifier keys to `flags`.
void postFlagsChanged(uint64_t flags);

}  // namespace Events
