#pragma once
// What the Caps Lock typing filter and the cleaning lock do alike with
// their keyboard taps on the main run loop: make the run loop source, add
// and enable the tap, turn it back on when macOS turned it off, and take it
// down. Main thread only.

#include "Platform/Events/EventTap.h"

namespace KeyboardTap {

// The tap's run loop source; none, with the port invalidated, when it cannot
// be made.
Events::CFRunLoopSourceRef sourceOrInvalidate(const Events::CFMachPortRef& port);

// Adds the source to the main run loop and enables the tap.
void addToMainRunLoop(const Events::CFMachPortRef& tap, const Events::CFRunLoopSourceRef& source);

// Disables, invalidates and removes what is there; both are empty after.
void remove(Events::CFMachPortRef& tap, Events::CFRunLoopSourceRef& source);

// macOS turns off a tap that was too slow or that the user's input
// disabled; this turns it back on. True when `type` was that notice, which
// passes on unchanged.
bool reenableIfTurnedOff(const Events::CFMachPortRef& tap, Events::CGEventType type);

// The tap callback for an owner passed as the tap's `info`; without one the
// event passes.
template <class Owner>
Events::CGEventRef forward(Events::CGEventTapProxy, Events::CGEventType type, Events::CGEventRef event, void* info) {
    auto* owner = static_cast<Owner*>(info);
    if (!owner) return event;
    return owner->handle(type, event);
}

}  // namespace KeyboardTap
