#pragma once

// The power-source readings and the observer of power-source changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/IOKit/PowerSources.h"

// "AC Power", "Battery Power", ... or "unknown" without information.
std::string providingPowerSourceType();
bool isOnBatteryPower();
// Current × 100 ÷ Max of the first internal battery, truncated.
std::optional<int> internalBatteryPercent();
std::optional<bool> internalBatteryIsCharging();

// While one lives on this thread, the readings above read the machine once
// and answer from that reading: a handler that looks at the power source
// several times sees one state, at the cost of one read.
class PowerSourceReadScope {
public:
    PowerSourceReadScope();
    ~PowerSourceReadScope();
    PowerSourceReadScope(const PowerSourceReadScope&) = delete;
    PowerSourceReadScope& operator=(const PowerSourceReadScope&) = delete;

private:
    bool outermost_;
};

class PowerSourceObserver {
public:
    // None when the run-loop source cannot be created.
    static std::unique_ptr<PowerSourceObserver> make(std::function<void()> onChange, Dispatch::Executor mainRunLoop);
    ~PowerSourceObserver();

private:
    PowerSourceObserver() = default;
    static void callback(void* context);
    std::function<void()> onChange_;
    std::unique_ptr<IOKit::PowerSourceRunLoopSource> source_;
};
