/*
 * Turns lid, wake, power, heat, session and preference events into fresh arming requests. The
 * event handlers drop the moments that don't count and pass a reason text to rearm, which checks
 * the host and the switch, logs, and signals through the link. Until start has run, rearm and
 * sessionEnded do nothing; start also records the switch and the power source, against which later
 * events are compared. Preferences, log, queue and power reading come in through the environment,
 * so a caller can replace them.
 */
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServer.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <cassert>

namespace {
const std::string prefix = "home server: ";
}

HomeServerRuntime::Environment HomeServerRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(owner);
    env.log = live.log;
    env.later = [](std::function<void()> work) {
        Dispatch::Queue::main().async([work = std::move(work)] {
            assert(Dispatch::isMainThread());
            work();
        });
    };
    env.onBattery = [] { return providingPowerSourceType() == "Battery Power"; };
    return env;
}

std::shared_ptr<HomeServerRuntime> HomeServerRuntime::make(std::weak_ptr<ModuleHost> host, std::optional<Environment> environment) {
    // The constructor is private, which rules out make_shared. The object has to be held by a
    // shared_ptr, since start and sessionEnded call weak_from_this.
    return std::shared_ptr<HomeServerRuntime>(
        new HomeServerRuntime(std::move(host), environment ? std::move(*environment) : liveEnvironment()));
}

HomeServerRuntime::HomeServerRuntime(std::weak_ptr<ModuleHost> h, Environment environment)
    : host(h), env(std::move(environment)), link(SelfArmOwner{owner}, h) {}

bool HomeServerRuntime::isModuleOn() {
    return Preferences::Defaults::standard()->value(enabledKey) && ModuleCatalog::module(owner).has_value();
}

// The catalog is asked only when the switch is on.
bool HomeServerRuntime::moduleOn() const {
    return env.defaults->value(enabledKey) && env.isReleased && env.isReleased();
}

void HomeServerRuntime::start(bool) {
    if (started) return;
    started = true;
    wasModuleOn = moduleOn();
    // Seeds the comparison in powerChanged: after a launch on battery the first charger reading
    // counts as a plug-in, after a launch on the charger it doesn't.
    policy.lastOnBattery = env.onBattery();
    std::weak_ptr<HomeServerRuntime> weak = weak_from_this();
    defaultsObserver = env.defaults->observe({enabledKey.name}, Dispatch::Queue::main(), [weak] {
        assert(Dispatch::isMainThread());
        if (auto s = weak.lock()) s->settingsChanged();
    });
    rearm("launch");
}

void HomeServerRuntime::lidChanged(bool closed, bool, bool) {
    if (!closed) rearm("lid opened");
}

void HomeServerRuntime::didWake(bool full) {
    if (full) rearm("wake");
}

void HomeServerRuntime::powerChanged(bool onBattery, std::optional<int>) {
    // Worked out before the next line overwrites the last reading. True then false is a plug-in;
    // false then false, or no earlier reading, is not.
    const bool pluggedIn = policy.lastOnBattery == true && !onBattery;
    policy.lastOnBattery = onBattery;
    if (pluggedIn) rearm("plugged in");
}

void HomeServerRuntime::thermalChanged(ThermalPressure pressure) {
    if (pressure == ThermalPressure::nominal || pressure == ThermalPressure::fair) rearm("cooled down");
}

void HomeServerRuntime::sessionEnded(const SessionEndReason& reason) {
    if (!started || !moduleOn() || reason.kind == SessionEndReason::Case::slept) return;
    std::weak_ptr<HomeServerRuntime> weak = weak_from_this();
    // Put together now, because the reason is a reference that may not outlive this call.
    const std::string text = "session ended (" + reason.description() + ")";
    env.later([weak, text] {
        if (auto s = weak.lock()) s->rearm(text);
    });
}

void HomeServerRuntime::appWillQuit() { defaultsObserver.reset(); }

void HomeServerRuntime::rearm(const std::string& reason) {
    if (!started) return;
    const bool on = moduleOn();
    // With the host gone, the checks on it are skipped and the link is still signalled.
    auto strong = host.lock();
    if (strong && strong->isEnabled()) return;  // the session runs
    if (!on || (strong && strong->suspendedDisplaySessionMode())) return;
    env.log(prefix + reason + "; arming");
    // Ended, then started: the controller clears a pause an earlier end left
    // and lets the arbiter arm.
    link.update(false);
    link.update(true);
}

void HomeServerRuntime::settingsChanged() {
    const bool on = moduleOn();
    // Drops stored writes that leave the combined answer of switch and catalog as it was.
    if (on == wasModuleOn) return;
    wasModuleOn = on;
    env.log(prefix + "module " + (on ? "on" : "off"));
    if (on) rearm("turned on");
    else link.update(false);
}
