#pragma once

// While Caps Lock is the application's switch it must not type capitals:
// an active session tap clears the Caps Lock flag from every key event and
// drops the Caps Lock key's own flags change. The lock state lives below
// the tap, so the controller still sees every toggle. Needs Accessibility
// trust; the controller's poll restarts it once trust arrives. Main thread
// only. It sees every keystroke: nothing it sees is logged or kept.

#include <functional>
#include <string>

#include "Platform/Events/EventTap.h"

class CapsLockTypingFilter {
public:
    explicit CapsLockTypingFilter(std::function<void(const std::string&)> log = {});
    ~CapsLockTypingFilter();
    CapsLockTypingFilter(const CapsLockTypingFilter&) = delete;
    CapsLockTypingFilter& operator=(const CapsLockTypingFilter&) = delete;

    // True when a tap is installed and enabled.
    bool start();
    void stop();
    // A tap exists and is enabled.
    bool isOn() const;

    Events::CGEventRef handle(Events::CGEventType type, Events::CGEventRef event);

    Events::CFMachPortRef tap;
    Events::CFRunLoopSourceRef source;

private:
    std::function<void(const std::string&)> log_;
};
