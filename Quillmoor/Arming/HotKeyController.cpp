/*
 * Installs two modifier-key monitors and turns their flag changes into one callback. Both monitors
 * hand events to handle, which lets the detector decide and then calls onPressed. The detector's
 * fired flag is the only state carried between events, and stop clears it.
 */
#include "Quillmoor/Arming/HotKeyController.h"

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorCore/DiagnosticLog.h"

bool OptionChordDetector::observe(uint64_t flags) {
    constexpr uint64_t others = Events::NSEventModifierFlagShift | Events::NSEventModifierFlagControl |
                                Events::NSEventModifierFlagCommand | Events::NSEventModifierFlagFunction;  // 0x960000
    // The device bits tell the left key from the right one; the general Option flag could not.
    const bool left = flags & Events::NX_DEVICELALTKEYMASK;
    const bool right = flags & Events::NX_DEVICERALTKEYMASK;
    if (!left && !right) {
        fired = false;
        return false;
    }
    // Caps Lock is not in the mask, so it does not block the chord. With Shift held too nothing
    // fires, but releasing Shift while both Options stay down does.
    if (left && right && !(flags & others) && !fired) {
        fired = true;
        return true;
    }
    return false;
}

void HotKeyController::start() {
    if (globalMonitor) return;
    // Locking this keeps only the pointer slot alive, not the controller; once the controller is
    // gone, late events find it expired.
    std::weak_ptr<HotKeyController*> weak = self_;
    auto main = [](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); };
    globalMonitor = Events::addGlobalMonitorForEvents(
        Events::NSEventMaskFlagsChanged,
        [weak](const Events::Event& e) {
            if (auto s = weak.lock()) (*s)->handle(e);
        },
        main);
    localMonitor = Events::addLocalMonitorForEvents(
        Events::NSEventMaskFlagsChanged,
        [weak](const Events::Event& e) -> std::optional<Events::Event> {
            if (auto s = weak.lock()) (*s)->handle(e);
            return e;  // the chord never swallows a keystroke
        },
        main);
    if (!globalMonitor) DiagnosticLog::log("Option + Option monitor FAILED to install; shortcut arming inactive");
}

void HotKeyController::stop() {
    Events::removeMonitor(globalMonitor);
    Events::removeMonitor(localMonitor);
    chord.fired = false;
}

void HotKeyController::handle(const Events::Event& event) {
    if (chord.observe(event.modifierFlags) && onPressed) onPressed();
}
