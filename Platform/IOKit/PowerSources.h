#pragma once

// Power-source information of the simulated Mac: a snapshot, its list of
// sources with their descriptions, the providing source type, and a change
// notification.

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/Events.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace IOKit {

constexpr const char* kIOPSACPowerValue = "AC Power";
constexpr const char* kIOPSBatteryPowerValue = "Battery Power";
constexpr const char* kIOPSInternalBatteryType = "InternalBattery";
constexpr const char* kIOPSTypeKey = "Type";
constexpr const char* kIOPSNameKey = "Name";
constexpr const char* kIOPSPowerSourceStateKey = "Power Source State";
constexpr const char* kIOPSCurrentCapacityKey = "Current Capacity";
constexpr const char* kIOPSMaxCapacityKey = "Max Capacity";
constexpr const char* kIOPSIsChargingKey = "Is Charging";
constexpr const char* kIOPSIsPresentKey = "Is Present";
constexpr const char* kIOPSTransportTypeKey = "Transport Type";

struct PowerSourcesInfo {
    std::optional<std::string> providingType;
    std::vector<CFDictionary> sources;
};
using PowerSourceRef = size_t;

// None when the system gives no power-source information.
std::optional<PowerSourcesInfo> IOPSCopyPowerSourcesInfo();
std::optional<std::vector<PowerSourceRef>> IOPSCopyPowerSourcesList(const PowerSourcesInfo& info);
// None for a source that is not in the snapshot.
const CFDictionary* IOPSGetPowerSourceDescription(const PowerSourcesInfo& info, PowerSourceRef source);
std::optional<std::string> IOPSGetProvidingPowerSourceType(const PowerSourcesInfo& info);

using IOPowerSourceCallbackType = void (*)(void* context);

// The source calls back on every power-source change once it is added to a
// run loop; destroying it removes it.
class PowerSourceRunLoopSource {
public:
    PowerSourceRunLoopSource(IOPowerSourceCallbackType callback, void* context);
    ~PowerSourceRunLoopSource();
    void addToRunLoop(Sim::Executor runLoop);
    // Dispatch::Queue::main() stands for the main run loop.
    void addToRunLoop(Dispatch::Queue queue) { addToRunLoop(Sim::onQueue(std::move(queue))); }
    void removeFromRunLoop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<Sim::Subscription> subscription_;
};

// None when the source cannot be created.
std::unique_ptr<PowerSourceRunLoopSource> IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback, void* context);

}  // namespace IOKit
