/*
 * Puts a listening tap on the keyboard and decides, event by event, what still gets through while
 * the cover is up. install tries the HID level first and the login session second, and the
 * callback holds the bare address of the returned object, so that object must live as long as its
 * tap. Each event goes through classify into one kind, and handle then swallows it or passes it
 * on, telling the input about Esc and other first presses on the way.
 */
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockKeyTap.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Quillmoor/Modules/ClosedLid/Shared/KeyboardTap.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace Events;

namespace {
constexpr uint16_t escKeyCode = 53;
constexpr uint16_t capsLockKeyCode = 57;
constexpr uint16_t auxiliaryButtons = 8;
constexpr uint64_t powerKey = 6;
}  // namespace

CleaningLockKeyEvent CleaningLockKeyEvent::classify(CGEventType type, const CGEvent* event) {
    const auto code = static_cast<uint16_t>(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) & 0xFFFF);
    switch (type) {
    case kCGEventKeyDown:
        return {KeyDown{code, CGEventGetIntegerValueField(event, kCGKeyboardEventAutorepeat) != 0, CGEventGetFlags(event)}};
    case kCGEventKeyUp: return {KeyUp{code}};
    case kCGEventFlagsChanged: return {FlagsChanged{code}};
    // System-defined events carry the special keys. One that cannot be read becomes Other, which
    // handle passes on untouched.
    case NSEventTypeSystemDefined:
        if (auto e = systemDefinedEventFrom(event)) return {SystemDefined{uint16_t(e->subtype), uint64_t(e->data1)}};
        return {Other{}};
    default: return {Other{}};
    }
}

std::unique_ptr<CleaningLockKeyTap> CleaningLockKeyTap::install(std::weak_ptr<CleaningLockInput> input,
                                                                std::function<void(const std::string&)> log) {
    if (!log) log = [](const std::string& line) { DiagnosticLog::log(line); };
    if (!AX::AXIsProcessTrusted()) {
        log("cleaning lock: no Accessibility access; media keys and Caps Lock are not blocked");
        return nullptr;
    }
    std::unique_ptr<CleaningLockKeyTap> keyTap(new CleaningLockKeyTap());
    keyTap->input = std::move(input);
    const CGEventMask mask = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp) |
                             CGEventMaskBit(kCGEventFlagsChanged) | CGEventMaskBit(NSEventTypeSystemDefined);
    const char* level = "HID";
    CFRunLoopSourceRef source;
    // The tap keeps this raw pointer. Moving the unique_ptr to the caller leaves the object at the
    // same address, so the pointer stays good until the object is destroyed.
    CFMachPortRef port = CGEventTapCreate(kCGHIDEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault, mask,
                                          &KeyboardTap::forward<CleaningLockKeyTap>, keyTap.get());
    if (port) source = KeyboardTap::sourceOrInvalidate(port);
    // A port without a run loop source would deliver nothing, so it counts as a failure just like
    // no port at all.
    if (!port || !source) {
        level = "session";
        source.reset();
        port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault, mask,
                                &KeyboardTap::forward<CleaningLockKeyTap>, keyTap.get());
        if (port) source = KeyboardTap::sourceOrInvalidate(port);
        if (!port || !source) {
            log("cleaning lock: key tap creation FAILED; media keys and Caps Lock are not blocked");
            return nullptr;
        }
    }
    keyTap->tap = port;
    keyTap->source = source;
    KeyboardTap::addToMainRunLoop(port, source);
    log(std::string("cleaning lock: key tap on (") + level + " level)");
    return keyTap;
}

CleaningLockKeyTap::~CleaningLockKeyTap() { stop(); }

// Runs once from the runtime's stop closure and again from the destructor, so it must bear a tap
// that is already removed.
void CleaningLockKeyTap::stop() {
    KeyboardTap::remove(tap, source);
    input.reset();
}

CGEventRef CleaningLockKeyTap::handle(CGEventType type, CGEventRef event) {
    if (KeyboardTap::reenableIfTurnedOff(tap, type)) return event;
    if (!tap) return event;
    const auto classified = CleaningLockKeyEvent::classify(type, event);
    const auto who = input.lock();
    if (auto down = std::get_if<CleaningLockKeyEvent::KeyDown>(&classified.kind)) {
        if (down->keyCode == escKeyCode && (down->flags & kCGEventFlagMaskCommand) && (down->flags & kCGEventFlagMaskAlternate))
            return event;  // Force Quit keeps working
        // Repeats are swallowed but not reported, so a held Esc gives a single escDown and its
        // hold counts from the first press.
        if (down->autorepeat) return nullptr;
        // With the input gone the key is still swallowed; only the report is dropped.
        if (who) {
            if (down->keyCode == escKeyCode) who->escDown();
            else who->otherKeyDown();
        }
        return nullptr;
    }
    if (auto up = std::get_if<CleaningLockKeyEvent::KeyUp>(&classified.kind)) {
        if (who && up->keyCode == escKeyCode) who->escUp();
        return nullptr;
    }
    if (auto flags = std::get_if<CleaningLockKeyEvent::FlagsChanged>(&classified.kind)) {
        // Other modifiers pass.
        return flags->keyCode == capsLockKeyCode ? nullptr : event;
    }
    if (auto system = std::get_if<CleaningLockKeyEvent::SystemDefined>(&classified.kind)) {
        if (system->subtype != auxiliaryButtons) return event;
        // The upper half of data1 holds the key number: 0x00060A00 shifted right by 16 gives 6 and
        // passes, while 0x00000A00 gives 0 and is swallowed.
        return ((system->data1 >> 16) & 0xFFFF) == powerKey ? event : nullptr;
    }
    return event;
}
