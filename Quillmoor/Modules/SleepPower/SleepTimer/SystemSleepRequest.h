#pragma once

// Asks the system to sleep at once (an explicit request, not an idle sleep),
// and reads whether sleep is turned off on this Mac altogether.

#include <functional>
#include <string>

class SleepRequesting {
public:
    virtual ~SleepRequesting() = default;
    // True when the system accepted the request; it does not wait for the sleep.
    virtual bool requestSleep() = 0;
};

class SystemSleepRequest final : public SleepRequesting {
public:
    bool requestSleep() override;
    // The root power domain's "SleepDisabled"; a missing or non-Boolean value reads false.
    bool sleepDisabled();

    std::function<void(const std::string&)> log;
};
