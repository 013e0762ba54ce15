#pragma once

// Quartz event taps on the simulated Mac: an active keyboard tap sees key
// down, key up, flags changed and system-defined events of the whole login
// session and may change or drop them (Platform/HID/Keyboard.h has the
// route an event takes through the taps).
//
//   auto tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
//                               CGEventMaskBit(kCGEventKeyDown) | ..., callback, self);
//   auto source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
//   CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
//   CGEventTapEnable(tap, true);
//
// The callback runs on the main run loop; it returns the event to pass it
// on or nullptr to swallow it. A tap is created only for a process trusted
// for Accessibility. When the system disables a tap (a slow callback or user
// input; `quillmoor-sim key tap-timeout`) the callback receives the notice
// type once. Failure points: "eventTap.create", "eventTap.source".

#include <cstdint>
#include <memory>
#include <optional>

namespace Events {

using CGEventType = uint32_t;
constexpr CGEventType kCGEventKeyDown = 10;
constexpr CGEventType kCGEventKeyUp = 11;
constexpr CGEventType kCGEventFlagsChanged = 12;
constexpr CGEventType NSEventTypeSystemDefined = 14;
constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFF;

using CGEventMask = uint64_t;
constexpr CGEventMask CGEventMaskBit(CGEventType type) { return CGEventMask{1} << type; }

using CGEventField = uint32_t;
constexpr CGEventField kCGKeyboardEventAutorepeat = 8;
constexpr CGEventField kCGKeyboardEventKeycode = 9;

using CGEventFlags = uint64_t;
constexpr CGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;
constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;

enum CGEventTapLocation : uint32_t { kCGHIDEventTap = 0, kCGSessionEventTap = 1 };
enum CGEventTapPlacement : uint32_t { kCGHeadInsertEventTap = 0 };
enum CGEventTapOptions : uint32_t { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

// One event in a tap's hands.
class CGEvent {
public:
    CGEventType type = kCGEventKeyDown;
    int64_t keyCode = 0;
    bool autorepeat = false;
    CGEventFlags flags = 0;
    int16_t subtype = 0;
    int64_t data1 = 0;
};
using CGEventRef = CGEvent*;
using CGEventTapProxy = void*;

int64_t CGEventGetIntegerValueField(const CGEvent* event, CGEventField field);
CGEventFlags CGEventGetFlags(const CGEvent* event);
void CGEventSetFlags(CGEvent* event, CGEventFlags flags);

// The AppKit view of a system-defined event (subtype and data1); none when
// the event is of another type.
struct NSSystemDefinedEvent {
    int16_t subtype = 0;
    int64_t data1 = 0;
};
std::optional<NSSystemDefinedEvent> systemDefinedEventFrom(const CGEvent* event);

using CGEventTapCallBack = CGEventRef (*)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

class MachPort;
using CFMachPortRef = std::shared_ptr<MachPort>;
class RunLoopSource;
using CFRunLoopSourceRef = std::shared_ptr<RunLoopSource>;
struct RunLoop {};
using CFRunLoopRef = RunLoop*;
inline constexpr const char* kCFRunLoopCommonModes = "kCFRunLoopCommonModes";
constexpr int kCFAllocatorDefault = 0;

// None without Accessibility trust or when creation fails.
CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(int allocator, const CFMachPortRef& port, int order);
CFRunLoopRef CFRunLoopGetMain();
void CFRunLoopAddSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const char* mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, const CFRunLoopSourceRef& source, const char* mode);
void CGEventTapEnable(const CFMachPortRef& tap, bool enable);
bool CGEventTapIsEnabled(const CFMachPortRef& tap);
// The tap stops for good: no more events, and the machine forgets it.
void CFMachPortInvalidate(const CFMachPortRef& port);

}  // namespace Events
