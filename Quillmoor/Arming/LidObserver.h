#pragma once

// Tells the application when the lid closes or opens, from the root power
// domain's lid-state property and its general-interest messages.

#include <functional>
#include <memory>
#include <optional>

#include "Platform/IOKit/IOKit.h"
#include "Platform/Dispatch/Executor.h"
#include "Quillmoor/Arming/LidStateTransitionFilter.h"

class LidObserver {
public:
    // None when the notification port or the interest registration fails.
    static std::unique_ptr<LidObserver> make(IOKit::io_service_t root, Dispatch::Executor queue,
                                             std::function<void(LidHardwareEvent)> onChange);
    ~LidObserver();
    LidObserver(const LidObserver&) = delete;
    LidObserver& operator=(const LidObserver&) = delete;

    // The lid-state property now; none when missing or not a Boolean.
    std::optional<bool> readLidClosed() const;
    static std::optional<bool> readLidClosed(IOKit::io_registry_entry_t root);

    void handleNotification(IOKit::natural_t messageType);

    LidStateTransitionFilter transitionFilter;

private:
    LidObserver() = default;
    static void interestCallback(void* refcon, IOKit::io_service_t, IOKit::natural_t messageType, void*);

    IOKit::io_registry_entry_t root_ = 0;
    IOKit::IONotificationPortRef port_ = nullptr;
    IOKit::io_object_t notification_ = 0;
    std::function<void(LidHardwareEvent)> onChange_;
};
