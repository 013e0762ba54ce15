/*
 * Listens for the system's lid messages and reports changes of state to one callback. A message
 * serves only as a prompt: the handler reads the lid property afresh and lets the transition
 * filter compare it with the last known state. The factory takes the baseline before it registers,
 * and the destructor undoes whatever part of the setup was reached.
 */
#include "Quillmoor/Arming/LidObserver.h"

#include "QuillmoorCore/DiagnosticLog.h"

std::optional<bool> LidObserver::readLidClosed(IOKit::io_registry_entry_t root) {
    auto value = IOKit::IORegistryEntryCreateCFProperty(root, IOKit::kAppleLidStateKey);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<bool> LidObserver::readLidClosed() const { return readLidClosed(root_); }

std::unique_ptr<LidObserver> LidObserver::make(IOKit::io_service_t root, Dispatch::Executor queue,
                                               std::function<void(LidHardwareEvent)> onChange) {
    // Owned from the start, so each early return runs the destructor, which skips handles still at
    // zero or null.
    std::unique_ptr<LidObserver> observer(new LidObserver());
    // Without its own reference the observer would release one it never took.
    if (const IOKit::kern_return_t retained = IOKit::IOObjectRetain(root); retained != IOKit::kIOReturnSuccess) {
        DiagnosticLog::log("lid observer: the root domain cannot be retained (" + IOKit::ioReturnName(retained) + ")");
        return nullptr;
    }
    observer->root_ = root;
    observer->port_ = IOKit::IONotificationPortCreate(IOKit::kIOMainPortDefault);
    if (!observer->port_) return nullptr;
    observer->onChange_ = std::move(onChange);
    // Set before registration, so the first message already has a state to be compared with.
    observer->transitionFilter.lastKnownClosed = observer->readLidClosed();
    IOKit::IONotificationPortSetDispatchQueue(observer->port_, std::move(queue));
    // The system keeps this raw pointer, so the observer must stay at its address until the
    // registration is released.
    if (IOKit::IOServiceAddInterestNotification(observer->port_, root, IOKit::kIOGeneralInterest, &LidObserver::interestCallback,
                                                observer.get(), &observer->notification_) != IOKit::kIOReturnSuccess) {
        return nullptr;
    }
    DiagnosticLog::log(std::string("lid observer baseline: ") + lidStateText(observer->transitionFilter.lastKnownClosed));
    return observer;
}

LidObserver::~LidObserver() {
    // Teardown of references this observer took: a release cannot be retried.
    if (notification_ != 0) (void)IOKit::IOObjectRelease(notification_);
    if (port_) IOKit::IONotificationPortDestroy(port_);
    if (root_ != 0) (void)IOKit::IOObjectRelease(root_);
}

void LidObserver::interestCallback(void* refcon, IOKit::io_service_t, IOKit::natural_t messageType, void*) {
    if (!refcon) return;
    static_cast<LidObserver*>(refcon)->handleNotification(messageType);
}

void LidObserver::handleNotification(IOKit::natural_t messageType) {
    // General interest also brings other power messages, which say nothing about the lid.
    if (messageType != IOKit::kIOPMMessageClamshellStateChange) return;
    const auto reading = readLidClosed();
    // Copied first because observe overwrites the last known state, and the log needs the old one.
    const auto before = transitionFilter.lastKnownClosed;
    if (auto event = transitionFilter.observe(reading)) {
        DiagnosticLog::log(std::string("lid state notification: ") + lidStateText(before) + " -> " + lidStateText(reading));
        if (onChange_) onChange_(*event);
    } else {
        DiagnosticLog::log(std::string("lid state notification: ") + lidStateText(reading) + " unchanged from baseline; ignored");
    }
}
