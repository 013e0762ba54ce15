/*
 * Listens for the system's power messages, answers the sleep ones at once and passes will-sleep
 * and powered-on events to the caller's handler. make stores the handler and executors, registers,
 * and only then gives the notification port its serial queue. callback runs on that queue with the
 * observer as its refcon and hands each event to the executor for its kind. The destructor
 * releases whatever the registration filled in.
 */
#include "Quillmoor/Arming/SystemPowerObserver.h"

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// A refused answer leaves the kernel to wait out its time-out before sleeping: worth a line.
void allowPowerChange(IOKit::io_connect_t rootPort, void* messageArgument, const char* message) {
    // IOKit passes the notification's ID in the pointer argument, and the answer must carry the
    // same ID back as an integer.
    const IOKit::kern_return_t answered = IOKit::IOAllowPowerChange(rootPort, reinterpret_cast<intptr_t>(messageArgument));
    if (answered != IOKit::kIOReturnSuccess)
        DiagnosticLog::log(std::string("system power: allowing ") + message + " failed (" + IOKit::ioReturnName(answered) + ")");
}

}  // namespace

std::unique_ptr<SystemPowerObserver> SystemPowerObserver::make(std::function<void(Event)> onEvent, Executors executors) {
    std::unique_ptr<SystemPowerObserver> observer(new SystemPowerObserver());
    observer->onEvent_ = std::move(onEvent);
    // The caller's function is asked once for each kind, here; later events use the stored
    // executors.
    const auto executor = [&](Event::Kind kind) { return executors ? executors(kind) : Dispatch::onQueue(Dispatch::Queue::main()); };
    observer->willSleepExecutor_ = executor(Event::Kind::willSleep);
    observer->hasPoweredOnExecutor_ = executor(Event::Kind::hasPoweredOn);
    observer->queue_ = Dispatch::Queue::serial("com.orvane.quillmoor.systemPower");
    // The raw pointer stays valid when the unique_ptr is moved, since the observer itself stays
    // where it is. The port and the notifier are filled in by this call.
    observer->rootPort_ = IOKit::IORegisterForSystemPower(observer.get(), &observer->notifyPort_, &SystemPowerObserver::callback,
                                                          &observer->notifier_);
    // Returning here destroys the observer, and its destructor skips the handles that are still
    // zero or null.
    if (observer->rootPort_ == 0 || !observer->notifyPort_) return nullptr;
    Dispatch::Queue queue = observer->queue_;
    // The queue is captured by value, so the port's scheduling function doesn't reach into the
    // observer.
    IOKit::IONotificationPortSetDispatchQueue(observer->notifyPort_, [queue](std::function<void()> work) { queue.async(std::move(work)); });
    return observer;
}

SystemPowerObserver::~SystemPowerObserver() {
    // Teardown: what cannot be undone now ends with the process.
    if (notifier_ != 0) (void)IOKit::IODeregisterForSystemPower(&notifier_);
    // The notifier is removed before the port it reports through, and the root connection that
    // callback answers on is closed last.
    if (notifyPort_) IOKit::IONotificationPortDestroy(notifyPort_);
    if (rootPort_ != 0) (void)IOKit::IOServiceClose(rootPort_);
}

void SystemPowerObserver::callback(void* refcon, IOKit::io_service_t, IOKit::natural_t messageType, void* messageArgument) {
    auto* self = static_cast<SystemPowerObserver*>(refcon);
    if (!self) return;
    auto deliver = [self](Event event) {
        const auto& executor = event.kind == Event::Kind::willSleep ? self->willSleepExecutor_ : self->hasPoweredOnExecutor_;
        // The handler is copied into the work, so an event still waiting on its executor doesn't
        // read the observer.
        Dispatch::runOn(executor, [onEvent = self->onEvent_, event] { onEvent(event); });
    };
    switch (messageType) {
        case IOKit::kIOMessageSystemWillSleep: {
            // Sleep is never held up by the application.
            allowPowerChange(self->rootPort_, messageArgument, "will sleep");
            // The time is taken on arrival, so a busy executor doesn't shift it. The answer has
            // already gone out, so a slow handler can't delay it.
            deliver({Event::Kind::willSleep, Time::now().sinceReferenceDate});
            break;
        }
        case IOKit::kIOMessageCanSystemSleep:
            // This is only a question whether idle sleep may go ahead; it is answered but not
            // reported as an event.
            allowPowerChange(self->rootPort_, messageArgument, "can sleep");
            break;
        case IOKit::kIOMessageSystemHasPoweredOn:
            deliver({Event::Kind::hasPoweredOn, 0});
            break;
        default:
            break;
    }
}

std::optional<bool> readSystemCapabilities(IOKit::io_registry_entry_t root) {
    auto value = IOKit::IORegistryEntryCreateCFProperty(root, IOKit::kIOPMSystemCapabilitiesKey);
    // A missing or non-numeric property gives none, which a caller can tell from a readable value
    // without the graphics bit.
    if (!value || !value->is_number()) return std::nullopt;
    const uint64_t caps = value->is_number_unsigned() ? value->get<uint64_t>() : static_cast<uint64_t>(value->get<int64_t>());
    return (caps & IOKit::kIOPMSystemCapabilityGraphics) != 0;
}
