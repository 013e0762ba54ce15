/*
 * Makes typing ignore Caps Lock through an event tap on the main run loop. The tap calls callback,
 * which finds the object through its info pointer and passes the event to handle. That pointer is
 * bare, so the destructor calls stop to end the tap before the object goes.
 */
#include "Quillmoor/ClosedLid/CapsLock/CapsLockTypingFilter.h"

#include "Platform/Accessibility/AXTrust.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace Events;

namespace {
constexpr int64_t capsLockKeyCode = 57;
}

CapsLockTypingFilter::CapsLockTypingFilter(std::function<void(const std::string&)> log) : log_(std::move(log)) {
    // With this fallback log_ is never empty and can be called unchecked.
    if (!log_) log_ = [](const std::string& line) { DiagnosticLog::log(line); };
}

CapsLockTypingFilter::~CapsLockTypingFilter() { stop(); }

bool CapsLockTypingFilter::isOn() const { return tap && CGEventTapIsEnabled(tap); }

bool CapsLockTypingFilter::start() {
    if (isOn()) return true;
    // Clears away a tap that exists but has been switched off, before a new one takes its place.
    stop();
    if (!AX::AXIsProcessTrusted()) return false;
    auto port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                 CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp) | CGEventMaskBit(kCGEventFlagsChanged),
                                 &CapsLockTypingFilter::callback, this);
    if (!port) {
        log_("caps lock typing filter: tap creation FAILED");
        return false;
    }
    auto runLoopSource = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port, 0);
    if (!runLoopSource) {
        // The port is not in tap yet, so stop could not reach it.
        CFMachPortInvalidate(port);
        return false;
    }
    tap = port;
    source = runLoopSource;
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    CGEventTapEnable(tap, true);
    log_("caps lock typing filter on");
    return CGEventTapIsEnabled(tap);
}

void CapsLockTypingFilter::stop() {
    if (tap) {
        CGEventTapEnable(tap, false);
        CFMachPortInvalidate(tap);
    }
    if (source) CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    tap.reset();
    source.reset();
}

CGEventRef CapsLockTypingFilter::callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* info) {
    auto* filter = static_cast<CapsLockTypingFilter*>(info);
    if (!filter) return event;
    return filter->handle(type, event);
}

CGEventRef CapsLockTypingFilter::handle(CGEventType type, CGEventRef event) {
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        // The system can switch a tap off, for instance when it answers too slowly; without this
        // the filter would stay off.
        if (tap) CGEventTapEnable(tap, true);
        return event;
    }
    // Returning null from this kind of tap swallows the event.
    if (type == kCGEventFlagsChanged && CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) == capsLockKeyCode) return nullptr;
    // Clears one bit, so Shift, Command and the other modifiers still work.
    CGEventSetFlags(event, CGEventGetFlags(event) & ~kCGEventFlagMaskAlphaShift);
    return event;
}
