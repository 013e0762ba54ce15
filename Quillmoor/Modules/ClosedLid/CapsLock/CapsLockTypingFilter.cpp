#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockTypingFilter.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Quillmoor/Modules/ClosedLid/Shared/KeyboardTap.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace Events;

namespace {
constexpr int64_t capsLockKeyCode = 57;
}

CapsLockTypingFilter::CapsLockTypingFilter(std::function<void(const std::string&)> log) : log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& line) { DiagnosticLog::log(line); };
}

CapsLockTypingFilter::~CapsLockTypingFilter() { stop(); }

bool CapsLockTypingFilter::isOn() const { return tap && CGEventTapIsEnabled(tap); }

bool CapsLockTypingFilter::start() {
    if (isOn()) return true;
    stop();
    if (!AX::AXIsProcessTrusted()) return false;
    auto port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                 CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp) | CGEventMaskBit(kCGEventFlagsChanged),
                                 &KeyboardTap::forward<CapsLockTypingFilter>, this);
    if (!port) {
        log_("caps lock typing filter: tap creation FAILED");
        return false;
    }
    auto runLoopSource = KeyboardTap::sourceOrInvalidate(port);
    if (!runLoopSource) return false;
    tap = port;
    source = runLoopSource;
    KeyboardTap::addToMainRunLoop(tap, source);
    log_("caps lock typing filter on");
    return CGEventTapIsEnabled(tap);
}

void CapsLockTypingFilter::stop() { KeyboardTap::remove(tap, source); }

CGEventRef CapsLockTypingFilter::handle(CGEventType type, CGEventRef event) {
    if (KeyboardTap::reenableIfTurnedOff(tap, type)) return event;
    if (type == kCGEventFlagsChanged && CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) == capsLockKeyCode) return nullptr;
    CGEventSetFlags(event, CGEventGetFlags(event) & ~kCGEventFlagMaskAlphaShift);
    return event;
}
