#pragma once

// While the cleaning cover is up, the keys no window receives (media,
// volume, brightness, Caps Lock) are swallowed by a keyboard tap on the
// whole login session, which also reports Esc and other key presses to the
// controller. Command-Option-Esc and the power key pass. Needs
// Accessibility; without it the lock runs without this extra blocking.
// It sees every keystroke: nothing it sees is logged or kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Platform/Events/EventTap.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"

struct CleaningLockKeyEvent {
    struct KeyDown {
        uint16_t keyCode = 0;
        bool autorepeat = false;
        uint64_t flags = 0;
    };
    struct KeyUp {
        uint16_t keyCode = 0;
    };
    struct FlagsChanged {
        uint16_t keyCode = 0;
    };
    struct SystemDefined {
        uint16_t subtype = 0;
        uint64_t data1 = 0;
    };
    struct Other {};
    std::variant<KeyDown, KeyUp, FlagsChanged, SystemDefined, Other> kind;

    static CleaningLockKeyEvent classify(Events::CGEventType type, const Events::CGEvent* event);
};

class CleaningLockKeyTap {
public:
    ~CleaningLockKeyTap();
    CleaningLockKeyTap(const CleaningLockKeyTap&) = delete;
    CleaningLockKeyTap& operator=(const CleaningLockKeyTap&) = delete;

    static std::unique_ptr<CleaningLockKeyTap> install(std::weak_ptr<CleaningLockInput> input,
                                                       std::function<void(const std::string&)> log = {});
    void stop();
    // The event to pass on, or nullptr to swallow it.
    Events::CGEventRef handle(Events::CGEventType type, Events::CGEventRef event);

    std::weak_ptr<CleaningLockInput> input;
    Events::CFMachPortRef tap;
    Events::CFRunLoopSourceRef source;

private:
    CleaningLockKeyTap() = default;
};
