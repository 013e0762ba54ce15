/*
 * Keeps the controller's power, its pending change and the application's access in one JSON
 * section of the simulated machine's state, and serves both interfaces from it through
 * transactions. No timer finishes a power change: a request stores a target and a deadline, and
 * the next power read or request after that deadline applies it. The framework's two power
 * functions are reached by pointer, through a handle from open() and a lookup by name. Access is
 * separate from power: a request raises the prompt, and a decision is stored and posted as an
 * event that observers receive.
 */
#include "Platform/Bluetooth/Bluetooth.h"

#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* sectionName = "bluetooth";
constexpr double defaultDelay = 0.5;

// Codes outside 1 to 3 read as not determined, the same fallback authorization() uses.
const char* accessName(int value) {
    switch (value) {
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "allowed always";
    default: return "not determined";
    }
}

// Prints the stored state without settling it, so a change already due still shows as switching
// until some read applies it. With power on, a pending switch to off and a delay of 0.5, the first
// line is "power on, switching off (changes show after 0.5 s)".
std::vector<std::string> describe(const Sim::Json& s) {
    std::string power = s.value("power", true) ? "on" : "off";
    if (s.contains("switchingTo")) power += std::string(", switching ") + (s["switchingTo"].get<bool>() ? "on" : "off");
    if (!s.value("available", true)) power = "unavailable (no IOBluetooth framework)";
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.1f", s.value("delay", defaultDelay));
    const int access = s.value("authorization", 0);
    std::string accessLine = "access " + std::to_string(access) + " (" + accessName(access) + ")";
    if (s.value("prompt", false)) accessLine += ", prompt showing";
    return {"power " + power + " (changes show after " + delay + " s)", accessLine};
}

// The static local registers the section once, on the first call, however many callers come
// through here.
void ensureRegistered() {
    // Power and the user's decision survive a restart: no reboot hook.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

Sim::Json& section(Sim::Transaction& tx) {
    ensureRegistered();
    return tx.state.objectSection(sectionName);
}

// A change whose time has come shows now.
void settle(Sim::Transaction& tx, Sim::Json& s) {
    if (!s.contains("switchingTo")) return;
    // A missing deadline reads as 0 and so counts as already due.
    if (tx.monotonicNs() < s.value("switchAtNs", int64_t{0})) return;
    const bool on = s["switchingTo"].get<bool>();
    s["power"] = on;
    s.erase("switchingTo");
    s.erase("switchAtNs");
    tx.traceMachine(std::string("Bluetooth controller powered ") + (on ? "on" : "off"));
}

// The reads below take no lock; a switch that settles while one reads
// leaves a trace, which makes that read a transaction.
int32_t getControllerPowerState() {
    // Remains 0, which callers read as off, if the transaction does not run.
    int32_t on = 0;
    Sim::readTransact([&](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        settle(tx, s);
        on = s.value("power", true) ? 1 : 0;
    });
    return on;
}

void setControllerPowerState(int32_t state) {
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        // Settle first, so that a change already due counts as the current state in the comparison
        // below.
        settle(tx, s);
        const bool on = state != 0;
        const std::string call = "IOBluetoothPreferenceSetControllerPowerState";
        // Leaves a change already under way in place; only this new request is dropped.
        if (tx.takeFailure("bluetooth.ignore")) {
            tx.traceCall(call, std::to_string(state), "accepted; the controller does not switch");
            return;
        }
        // Asking for the state still showing cancels a pending opposite change: on, then off
        // requested at 0 s and on at 0.2 s, stays on with no switch.
        if (s.value("power", true) == on) {
            s.erase("switchingTo");
            s.erase("switchAtNs");
            tx.traceCall(call, std::to_string(state), std::string("already ") + (on ? "on" : "off"));
            return;
        }
        s["switchingTo"] = on;
        // The deadline is fixed here, so a later setChangeDelay does not move it. Repeating a
        // request does: off asked at 0 s and again at 0.3 s, with a delay of 0.5, shows at 0.8 s.
        s["switchAtNs"] = tx.monotonicNs() + static_cast<int64_t>(s.value("delay", defaultDelay) * 1e9);
        tx.traceCall(call, std::to_string(state), std::string("switching ") + (on ? "on" : "off"));
    });
}

}  // namespace

namespace IOBluetooth {

struct Library {
    bool symbolsPresent = true;
};

Handle open(const std::string& path, int) {
    if (path != frameworkPath) return nullptr;
    bool opened = false, symbols = true;
    Sim::transact([&](Sim::Transaction& tx) {
        const Sim::Json& s = section(tx);
        const bool failed = tx.takeFailure("bluetooth.load").has_value();
        opened = !failed && s.value("available", true);
        // Asked only once the open has succeeded, so an open that fails leaves this failure point
        // untouched.
        if (opened) symbols = !tx.takeFailure("bluetooth.symbols").has_value();
    });
    if (!opened) return nullptr;
    // Like a loaded framework image: one per process, never unloaded, so
    // every open hands back one of two images that live as long as it.
    static Library complete{true};
    static Library withoutSymbols{false};
    return symbols ? &complete : &withoutSymbols;
}

// The caller must cast the result back to the matching function type from the header before
// calling it.
void* symbol(Handle handle, const std::string& name) {
    if (!handle || !handle->symbolsPresent) return nullptr;
    if (name == "IOBluetoothPreferenceGetControllerPowerState") return reinterpret_cast<void*>(&getControllerPowerState);
    if (name == "IOBluetoothPreferenceSetControllerPowerState") return reinterpret_cast<void*>(&setControllerPowerState);
    return nullptr;
}

Controller controller() {
    Controller c;
    Sim::readTransact([&](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        settle(tx, s);
        c.available = s.value("available", true);
        c.power = s.value("power", true);
        c.changeDelay = s.value("delay", defaultDelay);
        if (s.contains("switchingTo")) {
            c.switchingTo = s["switchingTo"].get<bool>();
            // The clock is read again after settle(), so the deadline may have just passed; the
            // clamp keeps the result from going negative.
            c.secondsLeft = std::max(0.0, static_cast<double>(s.value("switchAtNs", int64_t{0}) - tx.monotonicNs()) / 1e9);
        }
    });
    return c;
}

// Needs no settle(): the new value replaces both the old state and any pending one.
bool setPower(bool on) {
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        s["power"] = on;
        s.erase("switchingTo");
        s.erase("switchAtNs");
        tx.traceSim(std::string("bluetooth ") + (on ? "on" : "off"));
    });
}

// symbol() does not look at this value, so handles already open keep resolving names.
bool setAvailable(bool available) {
    return Sim::transact([&](Sim::Transaction& tx) {
        section(tx)["available"] = available;
        tx.traceSim(available ? "bluetooth available" : "bluetooth unavailable");
    });
}

bool setChangeDelay(double seconds) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(seconds >= 0 && seconds <= 30)) return false;
    return Sim::transact([&](Sim::Transaction& tx) {
        section(tx)["delay"] = seconds;
        tx.traceSim("bluetooth delay", std::to_string(seconds));
    });
}

void registerWithSimulatedMac() { ensureRegistered(); }

}  // namespace IOBluetooth

namespace CoreBluetooth {

CBManagerAuthorization authorization() {
    int value = 0;
    const bool ran = Sim::readTransact([&](Sim::Transaction& tx) { value = section(tx).value("authorization", 0); });
    // Keeps the cast below within the four named enumerators.
    if (!ran || value < 0 || value > 3) value = 0;
    return static_cast<CBManagerAuthorization>(value);
}

bool promptShowing() {
    bool showing = false;
    Sim::readTransact([&](Sim::Transaction& tx) { showing = section(tx).value("prompt", false); });
    return showing;
}

// Once a decision is stored this changes no state and only leaves a trace.
void requestAuthorization() {
    Sim::transact([](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        const bool prompts = s.value("authorization", 0) == 0;
        if (prompts) s["prompt"] = true;
        tx.traceCall("CBCentralManager.init", "", prompts ? "Bluetooth prompt shown" : "already decided");
    });
}

bool setAuthorization(int value) {
    if (value < 0 || value > 3) return false;
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& s = section(tx);
        s["authorization"] = value;
        // Going back to 0 leaves a showing prompt up, since nothing has been decided.
        if (value != 0) s.erase("prompt");
        tx.traceSim("bluetooth access " + std::to_string(value));
        // The event name must match the one AuthorizationObserver::Impl subscribes to.
        tx.post("bluetoothAuthorization", {{"authorization", value}});
    });
}

// The event's payload is dropped, so the callback has to call authorization() to learn the new
// value.
struct AuthorizationObserver::Impl {
    Impl(Dispatch::Executor queue, std::function<void()> onChange)
        : observer("bluetoothAuthorization", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}
    Sim::KindObserver observer;
};

AuthorizationObserver::AuthorizationObserver(Dispatch::Executor queue, std::function<void()> onChange)
    : impl_(std::make_unique<Impl>(std::move(queue), std::move(onChange))) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
AuthorizationObserver::~AuthorizationObserver() = default;

}  // namespace CoreBluetooth
