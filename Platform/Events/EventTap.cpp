/*
 * Keeps each event tap in two halves: an entry in the keyboard section's "taps" list, which the
 * simulated machine holds, and a local port with the callback and its observers. The id links
 * them. A tap is created disabled, then given a source, scheduled and enabled; the callback runs
 * only when the port is valid, scheduled and enabled. Key events arrive on the main queue, go
 * through the callback and are forwarded from there, so an event that is not forwarded is
 * swallowed.
 */
#include "Platform/Events/EventTap.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"

#include <string>

namespace Events {

class MachPort {
public:
    uint64_t id = 0;
    CGEventTapCallBack callback = nullptr;
    void* userInfo = nullptr;
    bool enabled = false;
    bool valid = true;
    bool scheduled = false;  // its source is on the main run loop
    std::unique_ptr<Sim::KindObserver> events;
    std::unique_ptr<Sim::KindObserver> notices;

    ~MachPort() { invalidate(); }

    // Clearing `valid` first makes a second call do nothing, so the destructor may follow an
    // explicit invalidation. The entry is found by id because the list also holds other taps, and
    // the loop ends right after the erase, which invalidates its iterator.
    void invalidate() {
        if (!valid) return;
        valid = false;
        enabled = false;
        events.reset();
        notices.reset();
        Sim::transact([&](Sim::Transaction& tx) {
            auto& s = Sim::Keyboard::section(tx);
            if (!s.contains("taps")) return;
            auto& list = s["taps"];
            for (auto it = list.begin(); it != list.end(); ++it) {
                if ((*it).value("id", uint64_t{0}) != id) continue;
                list.erase(it);
                tx.traceCall("CFMachPortInvalidate", "event tap " + std::to_string(id), "removed");
                return;
            }
        });
    }

    // Updates the machine's entry only; callers set the port's own `scheduled` flag themselves.
    void markScheduled(bool on) {
        Sim::transact([&](Sim::Transaction& tx) {
            auto& s = Sim::Keyboard::section(tx);
            if (!s.contains("taps")) return;
            for (auto& t : s["taps"])
                if (t.value("id", uint64_t{0}) == id) t["scheduled"] = on;
        });
    }

    void setEnabled(bool on) {
        if (!valid) return;
        enabled = on;
        Sim::transact([&](Sim::Transaction& tx) {
            auto& s = Sim::Keyboard::section(tx);
            if (!s.contains("taps")) return;
            for (auto& t : s["taps"]) {
                // An entry already in the wanted state is skipped, so enabling twice leaves one
                // trace line.
                if (t.value("id", uint64_t{0}) != id || t.value("enabled", false) == on) continue;
                t["enabled"] = on;
                tx.traceCall("CGEventTapEnable", "event tap " + std::to_string(id), on ? "enabled" : "disabled");
            }
        });
    }

    // An event the machine handed to this tap. What the tap saw is never
    // traced: a tap sees every keystroke.
    void handle(const Sim::Json& data) {
        Sim::Keyboard::KeyEvent e = Sim::Keyboard::keyEventFromJson(data["event"]);
        // Passing is the default: an event that reaches a disabled or unscheduled tap goes on
        // unchanged instead of being lost.
        bool pass = true;
        if (valid && scheduled && enabled && callback) {
            // The event lives on the stack for the length of the callback, so a callback must not
            // keep the pointer.
            CGEvent event;
            event.type = e.type;
            event.keyCode = e.keyCode;
            event.autorepeat = e.autorepeat;
            event.flags = e.flags;
            event.subtype = e.subtype;
            event.data1 = e.data1;
            CGEventRef out = callback(nullptr, e.type, &event, userInfo);
            pass = out != nullptr;
            // Flags, key code and autorepeat are taken from whichever event the callback returned.
            // Changes to type, subtype or data1 do not travel on.
            if (out) {
                e.flags = out->flags;
                e.keyCode = uint16_t(out->keyCode);
                e.autorepeat = out->autorepeat;
            }
        }
        if (!pass) return;
        Sim::transact([&](Sim::Transaction& tx) { Sim::Keyboard::forward(tx, e, id); });
    }

    void disabledBySystem(bool byTimeout) {
        if (!valid) return;
        // Cleared before the callback runs, so a callback that answers the notice by enabling the
        // tap again is not overruled afterwards.
        enabled = false;
        if (!scheduled || !callback) return;
        CGEvent notice;
        notice.type = byTimeout ? kCGEventTapDisabledByTimeout : kCGEventTapDisabledByUserInput;
        callback(nullptr, notice.type, &notice, userInfo);
    }
};

class RunLoopSource {
public:
    // Weak, so a source does not keep its tap alive; once the port is gone, adding or removing the
    // source does nothing.
    std::weak_ptr<MachPort> port;
};

// A missing event and an unsupported field both read as 0, which is also a possible key code, so 0
// alone does not prove that an event was there.
int64_t CGEventGetIntegerValueField(const CGEvent* event, CGEventField field) {
    if (!event) return 0;
    if (field == kCGKeyboardEventKeycode) return event->keyCode;
    if (field == kCGKeyboardEventAutorepeat) return event->autorepeat ? 1 : 0;
    return 0;
}

CGEventFlags CGEventGetFlags(const CGEvent* event) { return event ? event->flags : 0; }
void CGEventSetFlags(CGEvent* event, CGEventFlags flags) {
    if (event) event->flags = flags;
}

std::optional<NSSystemDefinedEvent> systemDefinedEventFrom(const CGEvent* event) {
    if (!event || event->type != NSEventTypeSystemDefined) return std::nullopt;
    return NSSystemDefinedEvent{event->subtype, event->data1};
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement, CGEventTapOptions, CGEventMask eventsOfInterest,
                               CGEventTapCallBack callback, void* userInfo) {
    // 0 means that no tap was made: ids start at 1, and both refusals below leave it untouched.
    uint64_t id = 0;
    const std::string bundleIdentifier = AX::processBundleIdentifier();
    Sim::transact([&](Sim::Transaction& tx) {
        auto& s = Sim::Keyboard::section(tx);
        const std::string detail = std::string(location == kCGHIDEventTap ? "HID" : "session") + " level";
        // Trust is checked before the injected failure is taken, so an untrusted caller does not
        // use that failure up.
        if (!AX::trustedIn(tx.state, bundleIdentifier)) {
            tx.traceCall("CGEventTapCreate", detail, "refused: not trusted for Accessibility");
            return;
        }
        if (tx.takeFailure("eventTap.create")) {
            tx.traceCall("CGEventTapCreate", detail, "failed");
            return;
        }
        // The counter only goes up here, so ids are not reused: after taps 1 and 2, removing 2
        // still makes the next one 3.
        id = s.value("nextTapID", uint64_t{1});
        s["nextTapID"] = id + 1;
        Sim::arrayAt(s, "taps").push_back({{"id", id},
                                           {"owner", Sim::toJson(tx.caller())},
                                           {"level", location == kCGHIDEventTap ? 0 : 1},
                                           {"mask", eventsOfInterest},
                                           {"enabled", false},
                                           {"order", id}});
        tx.traceCall("CGEventTapCreate", detail, "tap " + std::to_string(id));
    });
    if (id == 0) return nullptr;
    auto port = std::make_shared<MachPort>();
    // `userInfo` is kept as a plain pointer that the port does not own; it has to stay valid for
    // as long as the callback can run.
    port->id = id;
    port->callback = callback;
    port->userInfo = userInfo;
    return port;
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(int, const CFMachPortRef& port, int) {
    if (!port || !port->valid) return nullptr;
    bool refused = false;
    Sim::transact([&](Sim::Transaction& tx) { refused = tx.takeFailure("eventTap.source").has_value(); });
    if (refused) return nullptr;
    auto source = std::make_shared<RunLoopSource>();
    source->port = port;
    return source;
}

CFRunLoopRef CFRunLoopGetMain() {
    // Serves only as an identity: each call returns the same address, and adding or removing a
    // source ignores the loop it is given. Delivery goes through the main dispatch queue.
    static RunLoop main;
    return &main;
}

void CFRunLoopAddSource(CFRunLoopRef, const CFRunLoopSourceRef& source, const char*) {
    if (!source) return;
    auto port = source->port.lock();
    // A port that is already scheduled is left alone, so adding its source twice does not replace
    // the observers.
    if (!port || !port->valid || port->scheduled) return;
    port->scheduled = true;
    port->markScheduled(true);
    // The port owns the observers, so a strong reference in their handlers would form a cycle and
    // the port would never be destroyed.
    std::weak_ptr<MachPort> weak = port;
    const uint64_t id = port->id;
    const auto main = Sim::onQueue(Dispatch::Queue::main());
    port->events = std::make_unique<Sim::KindObserver>("keyEvent", main, [weak, id](const Sim::Event& e) {
        // The observer hears "keyEvent" for every tap, so events addressed to another id are
        // dropped here.
        if (e.data.value("tap", uint64_t{0}) != id) return;
        // The locked pointer keeps the port alive until `handle` returns, even if the callback
        // releases the last outside reference. If the port is already gone, the event is forwarded
        // unchanged so that the keystroke is not lost; `id` is captured separately for this case.
        if (auto p = weak.lock()) p->handle(e.data);
        else Sim::transact([&](Sim::Transaction& tx) { Sim::Keyboard::forward(tx, Sim::Keyboard::keyEventFromJson(e.data["event"]), id); });
    });
    port->notices = std::make_unique<Sim::KindObserver>("eventTapDisabled", main, [weak, id](const Sim::Event& e) {
        if (e.data.value("tap", uint64_t{0}) != id) return;
        if (auto p = weak.lock()) p->disabledBySystem(e.data.value("byTimeout", true));
    });
}

void CFRunLoopRemoveSource(CFRunLoopRef, const CFRunLoopSourceRef& source, const char*) {
    if (!source) return;
    auto port = source->port.lock();
    if (!port) return;
    // The port stays valid and keeps its enabled state, so the source can be added again later.
    port->scheduled = false;
    if (port->valid) port->markScheduled(false);
    port->events.reset();
    port->notices.reset();
}

void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
    if (tap) tap->setEnabled(enable);
}

// Answers from the port's own flags, which `disabledBySystem` also clears, without opening a
// transaction.
bool CGEventTapIsEnabled(const CFMachPortRef& tap) { return tap && tap->valid && tap->enabled; }

void CFMachPortInvalidate(const CFMachPortRef& port) {
    if (port) port->invalidate();
}

}  // namespace Events
