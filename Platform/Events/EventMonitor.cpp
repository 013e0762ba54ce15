/*
 * Turns the simulated Mac's "flagsChanged" events into monitor callbacks and answers queries for
 * the modifier flags held now. `postFlagsChanged` feeds both paths: it writes the flags through
 * the hinge and posts the event that each live monitor hears on its own queue. A monitor listens
 * for as long as a token refers to it.
 */
#include "Platform/Events/EventMonitor.h"

#include "Platform/HID/HIDBlock.h"
#include "Platform/HID/Hinge.h"
#include "Platform/Sim/Machine.h"

namespace Events {

class Monitor {
public:
    Monitor(Sim::Executor queue, std::function<void(const Event&)> handler)
        : observer_("flagsChanged", std::move(queue), [handler = std::move(handler)](const Sim::Event& e) {
              Event event;
              event.modifierFlags = e.data.value("flags", uint64_t{0});
              handler(event);
          }) {}

private:
    Sim::KindObserver observer_;
};

MonitorToken addGlobalMonitorForEvents(uint64_t mask, std::function<void(const Event&)> handler, Sim::Executor queue) {
    // The mask bit is 1 << 12, the flags-changed type, so a mask for key down alone (1 << 10) gets
    // no monitor.
    if (!(mask & NSEventMaskFlagsChanged) || !handler) return nullptr;
    bool refused = false;
    Sim::transact([&](Sim::Transaction& tx) { refused = tx.takeFailure("events.globalMonitor").has_value(); });
    if (refused) return nullptr;
    return std::make_shared<Monitor>(std::move(queue), std::move(handler));
}

MonitorToken addLocalMonitorForEvents(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler,
                                      Sim::Executor queue) {
    if (!(mask & NSEventMaskFlagsChanged) || !handler) return nullptr;
    return std::make_shared<Monitor>(std::move(queue), [handler = std::move(handler)](const Event& e) { (void)handler(e); });
}

// Only this reference is dropped; another copy of the token keeps the monitor listening.
void removeMonitor(MonitorToken& token) { token.reset(); }

uint64_t CGEventSourceFlagsState(CGEventSourceStateID stateID) {
    auto block = Sim::HIDBlock::current();
    if (!block) return 0;
    const auto c = block->read();
    return stateID == kCGEventSourceStateHIDSystemState ? c.hidFlags : c.sessionFlags;
}

void postFlagsChanged(uint64_t flags) {
    // Set before the event is posted, so that a handler asking for the current flags does not read
    // the old ones.
    Sim::Hinge::setModifierFlags(flags, flags);
    Sim::transact([&](Sim::Transaction& tx) {
        tx.post("flagsChanged", {{"flags", flags}});
        tx.traceSim("flags-changed", std::to_string(flags));
    });
}

}  // namespace Events
