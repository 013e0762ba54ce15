#pragma once

// IOKit services, user clients, the registry and notifications, backed by
// the simulated Mac. Names and arguments follow the platform's calls so that
// code reads as the platform documents it:
//
//   IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPMrootDomain"))
//   IOServiceOpen(service, 0, &connect)             // per-process claim, closed when the process dies
//   IOConnectCallScalarMethod(connect, 12, &one, 1, nullptr, nullptr)
//   IORegistryEntryCreateCFProperty(service, "AppleQuillmoorState")
//   IONotificationPortCreate / IONotificationPortSetDispatchQueue / IOServiceAddInterestNotification
//   IORegisterForSystemPower / IOAllowPowerChange / IODeregisterForSystemPower
//
// Handles are per process, like Mach port names. Callbacks run on the
// executor given to IONotificationPortSetDispatchQueue.

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/Events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace IOKit {

// ---------------------------------------------------------------- services

CFDictionary IOServiceMatching(const std::string& className);
// The first service matching `matching`, retained; 0 when none.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, const CFDictionary& matching);

// Every service matching `matching`, in registry order, as an iterator
// walked with IOIteratorNext; released with IOObjectRelease.
[[nodiscard]] kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, const CFDictionary& matching, io_iterator_t* existing);
// The iterator's next service, retained; 0 at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);

[[nodiscard]] kern_return_t IOObjectRetain(io_object_t object);
// Releasing a notification stops it; connections end only with IOServiceClose.
[[nodiscard]] kern_return_t IOObjectRelease(io_object_t object);

// Opens a user client of `service` for this process.
[[nodiscard]] kern_return_t IOServiceOpen(io_service_t service, uint32_t owningTask, uint32_t type, io_connect_t* connect);
[[nodiscard]] kern_return_t IOServiceClose(io_connect_t connect);
constexpr uint32_t mach_task_self() { return 0; }

[[nodiscard]] kern_return_t IOConnectCallScalarMethod(io_connect_t connection, uint32_t selector, const uint64_t* input, uint32_t inputCount,
                                        uint64_t* output, uint32_t* outputCount);
[[nodiscard]] kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector, const void* input, size_t inputSize, void* output,
                                        size_t* outputSize);

// Async-signal-safe lid-sleep clear for crash handlers: sends selector 12
// with input 0 on `connect` as one write() of a record prepared when the
// connection was opened. No lock, no allocation. False for a connection
// that is not an open root-domain user client of this process.
[[nodiscard]] bool IOConnectClearLidSleepFromSignalHandler(io_connect_t connect) noexcept;

// A registry property read fresh; none when the entry has no such property.
std::optional<CFValue> IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const std::string& key);

// ---------------------------------------------------------------- notifications

struct IONotificationPort;
using IONotificationPortRef = IONotificationPort*;

// None when the port cannot be created.
IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort);
// Messages reach the port's callbacks on `queue` from now on; before this
// (and with an empty executor) they are dropped.
void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Sim::Executor queue);
void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Dispatch::Queue queue);
void IONotificationPortDestroy(IONotificationPortRef port);

using IOServiceInterestCallback = void (*)(void* refcon, io_service_t service, natural_t messageType, void* messageArgument);

// Registers for `interestType` messages of `service` (only "IOGeneralInterest").
// Release `notification` with IOObjectRelease to stop.
[[nodiscard]] kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service, const char* interestType,
                                               IOServiceInterestCallback callback, void* refcon, io_object_t* notification);

// System power messages: will sleep and can sleep (answer with
// IOAllowPowerChange and the message argument), will power on, has powered on.
// Returns the root port, or 0 on failure.
io_connect_t IORegisterForSystemPower(void* refcon, IONotificationPortRef* port, IOServiceInterestCallback callback, io_object_t* notifier);
[[nodiscard]] kern_return_t IODeregisterForSystemPower(io_object_t* notifier);
[[nodiscard]] kern_return_t IOAllowPowerChange(io_connect_t kernelPort, intptr_t notificationID);

// ---------------------------------------------------------------- extending

// A user client opened by IOServiceOpen.
class UserClient {
public:
    virtual ~UserClient() = default;
    [[nodiscard]] virtual kern_return_t callScalarMethod(uint32_t selector, const uint64_t* input, uint32_t inputCount, uint64_t* output,
                                           uint32_t* outputCount);
    [[nodiscard]] virtual kern_return_t callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output, size_t* outputSize);
    // IOServiceClose, or the process's teardown.
    virtual void close() {}
    // Signal-context clear; only the root domain's client has one.
    [[nodiscard]] virtual bool clearLidSleepFromSignal() noexcept { return false; }
};

// A kind of kernel service other stand-ins can add (the SMC, ...).
struct ServiceClass {
    std::string name;
    // False when IOServiceGetMatchingService should find nothing now.
    std::function<bool()> present;
    std::function<kern_return_t(uint32_t type, std::unique_ptr<UserClient>& client)> open;
    std::function<std::optional<CFValue>(const std::string& key)> property;
    // A class with several services (ports of one kind): how many there are
    // now, and each one's properties by its index. Without them there is one.
    std::function<int()> count;
    std::function<std::optional<CFValue>(int instance, const std::string& key)> instanceProperty;
};
void registerServiceClass(ServiceClass serviceClass);

}  // namespace IOKit
