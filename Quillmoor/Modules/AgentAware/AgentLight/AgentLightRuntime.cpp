/*
 * Turns agent activity, the lid, the session and the power source into one LED target and passes
 * it to the MagSafe writer. Activity updates go through `reevaluate`, which picks a state; hub
 * events change the session or charge fields. Both paths lead to `refresh`, which computes
 * `target` anew from all of them, so no event writes a colour itself. `start` must come first, as
 * `refresh` does nothing before it. Timers cover changes that come with time alone, such as the
 * end of the green window, and callbacks hold the runtime weakly.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

IOKit::CFDictionary magSafeMatching() {
    return IOKit::CFDictionary{{"IOProviderClass", "IOService"}, {"IOPropertyMatch", {{"PortTypeDescription", "MagSafe 3"}}}};
}

// Calls `visit` with every MagSafe 3 service until it answers true; whether one did.
bool anyMagSafeService(const std::function<bool(IOKit::io_service_t)>& visit) {
    IOKit::io_iterator_t services = IOKit::IO_OBJECT_NULL;
    if (IOKit::IOServiceGetMatchingServices(IOKit::kIOMainPortDefault, magSafeMatching(), &services) != IOKit::kIOReturnSuccess)
        return false;
    bool found = false;
    while (const auto service = IOKit::IOIteratorNext(services)) {
        // The walk goes on after a match, without calling `visit`, so that the remaining services
        // are released too.
        if (!found) found = visit(service);
        // References the walk took itself: releasing them cannot fail in a way worth acting on.
        (void)IOKit::IOObjectRelease(service);
    }
    (void)IOKit::IOObjectRelease(services);
    return found;
}

}  // namespace

bool agentLightHasMagSafe3Port() {
    // The registry is walked on the first call only; later calls return the same answer.
    static const bool present = anyMagSafeService([](IOKit::io_service_t) { return true; });
    return present;
}

bool agentLightMagSafeConnected() {
    // The port may be described by several services; any one connected counts.
    return anyMagSafeService([](IOKit::io_service_t service) {
        // A property that is missing or not a boolean counts as not connected.
        const auto active = IOKit::IORegistryEntryCreateCFProperty(service, "ConnectionActive");
        return active && active->is_boolean() && active->get<bool>();
    });
}

AgentLightRuntime::Environment AgentLightRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(agentLightModuleID);
    env.log = live.log;
    env.now = live.now;
    // Without the port both `helper` and `magSafe` stay empty, and the methods that use them
    // return early.
    if (agentLightHasMagSafe3Port()) {
        auto helper = std::make_shared<AgentLightHelper>();
        env.helper = helper;
        env.magSafe = AgentLightMagSafe::make(helper, RestoreJournal::shared(), env.now, env.log);
    }
    env.magSafeConnected = [] { return agentLightMagSafeConnected(); };
    env.schedule = [](double seconds, std::function<void()> action) -> std::shared_ptr<AgentLightTimer> {
        auto timer = std::make_shared<AgentLightLiveTimer>();
        // A moment already past fires as soon as possible: a delay of -3 becomes 0.
        timer->timer = Dispatch::Timer::once(Dispatch::Queue::main(), std::max(seconds, 0.0), std::move(action));
        return timer;
    };
    env.observe = [live](std::weak_ptr<AgentLightRuntime> weak) {
        return std::vector<std::shared_ptr<void>>{live.observeSettings(agentLightModuleID, [weak] {
            if (auto self = weak.lock()) self->switchChanged();
        })};
    };
    env.power = [] { return PowerReading{providingPowerSourceType() == IOKit::kIOPSBatteryPowerValue, internalBatteryPercent()}; };
    return env;
}

std::shared_ptr<AgentLightRuntime> AgentLightRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<AgentLightRuntime>(new AgentLightRuntime(std::move(host), std::move(environment)));
}

AgentLightRuntime::AgentLightRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void AgentLightRuntime::say(const std::string& line) const {
    if (env.log) env.log("agent light: " + line);
}

bool AgentLightRuntime::armed() const {
    auto h = host.lock();
    return h && h->isEnabled();
}

// Needs both the user's switch and the module's release; either one missing counts as off.
bool AgentLightRuntime::isOn() const { return env.defaults->value(enabledKey) && env.isReleased(); }

// ---- hub events

void AgentLightRuntime::start(bool lidClosed) {
    if (started) return;
    started = true;
    inClosedSession = lidClosed && armed();
    charge = AgentLightCharge{};
    if (env.power) {
        const auto reading = env.power();
        charge.onBattery = reading.onBattery;
        charge.percent = reading.percent;
    }
    if (env.magSafe) {
        std::weak_ptr<AgentLightRuntime> weak = weak_from_this();
        // Set before the restorer is registered, because the replay may settle during that call.
        env.magSafe->setOnSettled([weak] {
            if (auto self = weak.lock()) self->releaseHelperIfUnneeded();
        });
        // Comes before the first `refresh`, since the writer turns a replay down once it has a
        // target.
        env.magSafe->registerRestorer();
    }
    if (env.observe) observers = env.observe(weak_from_this());
    // Set before `turnOn`: the subscription may deliver its first update inside that call, and the
    // handler drops updates while `lastSwitch` is false.
    lastSwitch = isOn();
    if (lastSwitch) turnOn();
    refresh();
}

void AgentLightRuntime::lidChanged(bool closed, bool, bool) {
    // Opening the lid ends the closed session here, but closing it does not begin one;
    // `closedSessionStarted` does.
    if (!closed) inClosedSession = false;
    refresh();
}

void AgentLightRuntime::didWake(bool full) {
    // The green window may have run out during sleep, so a full wake decides the state again
    // before the light is refreshed.
    if (full && lastSwitch) reevaluate();
    refresh();
    scheduleReassertTimers();
}

void AgentLightRuntime::powerChanged(bool onBattery, std::optional<int> percent) {
    const bool pluggedIn = charge.observe(onBattery, percent, env.now());
    if (pluggedIn && env.schedule) {
        if (auto until = charge.chargeShownUntil(env.now())) {
            if (chargeTimer) chargeTimer->cancel();
            std::weak_ptr<AgentLightRuntime> weak = weak_from_this();
            // Wakes the runtime when the charge display is due to end, as no other event need come
            // then. Plugged in at 100 with the charge shown until 105, it fires after 5 seconds.
            chargeTimer = env.schedule(until->sinceReferenceDate - env.now().sinceReferenceDate, [weak] {
                auto self = weak.lock();
                if (!self) return;
                // Cleared first, because reassert timers do nothing while `chargeTimer` is set.
                self->chargeTimer.reset();
                self->refresh();
                self->scheduleReassertTimers();
            });
        }
    }
    refresh();
}

void AgentLightRuntime::sessionStarted(ArmSessionMode) { refresh(); }
void AgentLightRuntime::sessionPaused(ArmSessionMode) { refresh(); }
void AgentLightRuntime::sessionResumed(ArmSessionMode) { refresh(); }

void AgentLightRuntime::closedSessionStarted() {
    inClosedSession = true;
    refresh();
}

void AgentLightRuntime::closedSessionEnded(const SessionEndReason&) {
    inClosedSession = false;
    refresh();
}

void AgentLightRuntime::sessionEnded(const SessionEndReason&) {
    inClosedSession = false;
    refresh();
}

void AgentLightRuntime::appWillQuit() {
    if (env.magSafe) env.magSafe->endLeaseAtQuit();
}

void AgentLightRuntime::helperBecameReady() {
    if (!started || !env.magSafe) return;
    // Gives the writer the current target before `helperBack` compares it with the value skipped
    // earlier.
    refresh();
    env.magSafe->helperBack();
}

bool AgentLightRuntime::usesPrivilegedHelper() const {
    return env.magSafe && (env.magSafe->inUse() || env.magSafe->waitsForHelper());
}

// ---- the switch

void AgentLightRuntime::switchChanged() {
    if (!started) return;
    const bool on = isOn();
    // A settings notice need not mean a change; without this check a repeated one would subscribe
    // a second time.
    if (on == lastSwitch) return;
    lastSwitch = on;
    say(std::string("turned ") + (on ? "on" : "off"));
    if (on) turnOn();
    else turnOff();
    refresh();
}

void AgentLightRuntime::turnOn() {
    std::weak_ptr<AgentLightRuntime> weak = weak_from_this();
    AgentActivityService::Handler handler = [weak](const AgentActivityUpdate& update) {
        auto self = weak.lock();
        if (!self || !self->lastSwitch) return;
        self->threads = update.threads;
        self->reevaluate();
    };
    if (env.subscribe) {
        cancelAgents = env.subscribe(std::move(handler));
    } else {
        auto service = AgentActivityService::shared();
        auto subscription = service->subscribe(std::move(handler));
        // The closure owns the subscription token. Releasing the token would unsubscribe, so
        // `cancelAgents` keeps updates coming.
        cancelAgents = [subscription] { subscription->cancel(); };
    }
    if (env.helper) env.helper->require();
}

// Leaves the helper registered on purpose of order: the light must be handed back first, and
// `releaseHelperIfUnneeded` lets go afterwards.
void AgentLightRuntime::turnOff() {
    if (cancelAgents) {
        auto cancel = std::move(cancelAgents);
        cancelAgents = nullptr;
        cancel();
    }
    threads.clear();
    state = AgentLightState::none;
    if (expiryTimer) expiryTimer->cancel();
    expiryTimer.reset();
}

// ---- deciding

void AgentLightRuntime::reevaluate() {
    const auto window = AgentLightState::greenWindow(*env.defaults);
    const auto next = AgentLightState::decide(threads, env.now(), window);
    if (next != state) {
        say(state.rawValue() + " -> " + next.rawValue());
        state = next;
        refresh();
    }
    if (expiryTimer) expiryTimer->cancel();
    expiryTimer.reset();
    if (state == AgentLightState::done && env.schedule) {
        const auto finish = AgentLightState::latestFinish(threads);
        // With a finish at 1000 and a window of 300 seconds, green ends at 1300; at 1200 the timer
        // is set for 100 seconds. With no finish known it is due at once.
        const double at = finish ? finish->sinceReferenceDate + window : env.now().sinceReferenceDate;
        std::weak_ptr<AgentLightRuntime> weak = weak_from_this();
        expiryTimer = env.schedule(at - env.now().sinceReferenceDate, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->expiryTimer.reset();
            self->reevaluate();
        });
    }
}

// An empty result gives the light up altogether, while 0 lets macOS show the charge and keeps the
// claim. The charge check precedes the agents' state and so wins over it.
std::optional<std::int64_t> AgentLightRuntime::target() const {
    if (!env.magSafe || !lastSwitch) return std::nullopt;
    // The connection is asked for last, so the live registry walk is skipped when the session or
    // arming already rules the light out.
    if (!inClosedSession || !armed() || !env.magSafeConnected()) return std::nullopt;
    if (charge.showsCharge(env.now())) return 0;
    return state.ledValue();
}

void AgentLightRuntime::refresh() {
    if (!started || !env.magSafe) return;
    env.magSafe->show(target());
    updateConnectionHold();
    // Comes after `show`, so that it judges the writer by its new target.
    releaseHelperIfUnneeded();
}

void AgentLightRuntime::updateConnectionHold() {
    if (!env.helper) return;
    auto h = host.lock();
    // A suspended display session keeps the connection wanted even while the host is not enabled.
    const bool wanted = lastSwitch && h && (h->isEnabled() || h->suspendedDisplaySessionMode().has_value());
    syncHelperConnection(*env.helper, holdsConnection, wanted, "helper connection held while armed",
                         [this](const std::string& line) { say(line); });
}

void AgentLightRuntime::releaseHelperIfUnneeded() {
    if (!started || lastSwitch || !env.magSafe || !env.helper) return;
    // While a hand-back is owed the module stays a helper user.
    if (env.magSafe->inUse() || env.magSafe->handBackOwed()) return;
    if (env.helper->isUser()) env.helper->release();
}

void AgentLightRuntime::scheduleReassertTimers() {
    if (!env.magSafe || !env.schedule) return;
    // Wakes in quick succession restart the series instead of piling up timers.
    for (auto& timer : reassertTimers) timer->cancel();
    reassertTimers.clear();
    std::weak_ptr<AgentLightRuntime> weak = weak_from_this();
    for (double delay : reassertDelays) {
        reassertTimers.push_back(env.schedule(delay, [weak] {
            auto self = weak.lock();
            // While the charge display is timed, its own timer refreshes the light and starts a
            // new series at the end.
            if (!self || self->chargeTimer) return;
            self->refresh();
            self->env.magSafe->reassert();
        }));
    }
}
