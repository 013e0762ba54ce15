#pragma once

// The IOKit system power messages, handed to the main queue.

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Dispatch/Executor.h"
#include "Quillmoor/Arming/SessionEventTracker.h"

class SystemPowerObserver {
public:
    struct Event {
        enum class Kind { willSleep, hasPoweredOn };
        Kind kind;
        SessionDate date = 0;  // willSleep: when the message arrived
    };

    // Where the event of each kind runs; the default is the main queue.
    using Executors = std::function<Dispatch::Executor(Event::Kind)>;

    // None when the registration fails.
    static std::unique_ptr<SystemPowerObserver> make(std::function<void(Event)> onEvent, Executors executors = {});
    ~SystemPowerObserver();

private:
    SystemPowerObserver() = default;
    static void callback(void* refcon, IOKit::io_service_t, IOKit::natural_t messageType, void* messageArgument);

    std::function<void(Event)> onEvent_;
    Dispatch::Executor willSleepExecutor_, hasPoweredOnExecutor_;
    IOKit::io_connect_t rootPort_ = 0;
    IOKit::IONotificationPortRef notifyPort_ = nullptr;
    IOKit::io_object_t notifier_ = 0;
    Dispatch::Queue queue_;
};

// Bit 1 of the root domain's "System Capabilities": a full wake with the
// display; none when unreadable.
std::optional<bool> readSystemCapabilities(IOKit::io_registry_entry_t root);
