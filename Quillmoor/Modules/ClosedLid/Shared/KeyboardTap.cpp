/*
 * Takes a keyboard event tap through its life on the main run loop, from making its source to
 * taking it down. The caller holds the tap and source references between the calls.
 */
#include "Quillmoor/Modules/ClosedLid/Shared/KeyboardTap.h"

using namespace Events;

namespace KeyboardTap {

CFRunLoopSourceRef sourceOrInvalidate(const CFMachPortRef& port) {
    auto source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port, 0);
    if (!source) CFMachPortInvalidate(port);
    return source;
}

void addToMainRunLoop(const CFMachPortRef& tap, const CFRunLoopSourceRef& source) {
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    CGEventTapEnable(tap, true);
}

void remove(CFMachPortRef& tap, CFRunLoopSourceRef& source) {
    if (tap) {
        // Disabled first, so that no event is routed to a tap being dismantled.
        CGEventTapEnable(tap, false);
        CFMachPortInvalidate(tap);
    }
    if (source) CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    tap.reset();
    source.reset();
}

bool reenableIfTurnedOff(const CFMachPortRef& tap, CGEventType type) {
    if (type != kCGEventTapDisabledByTimeout && type != kCGEventTapDisabledByUserInput) return false;
    // The type alone decides the answer: it is true even with no tap left.
    if (tap) CGEventTapEnable(tap, true);
    return true;
}

}  // namespace KeyboardTap
