/*
 * Turns the stored settings, Location access and the current network name into one reading and
 * passes the policy's answer to the self-arm link. Wi-Fi events, timers, settings and hub events
 * meet in evaluate(), which first brings the watchers in line, then reads, judges, logs, updates
 * the link and sets the grace timer. willSleep() goes another way: it edits the policy and the
 * link itself, and evaluate() then does nothing until didWake(). Before start() evaluate() does
 * nothing either.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/MachineClock.h"
#include "Quillmoor/Modules/AutoArm/WiFi/WiFiNetworkWatcher.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>

namespace {

// Times the re-read that ends a drop. It has to agree with the minute the policy applies: a longer
// value here would keep the hold past it until some other event caused a reading.
constexpr double graceSeconds = 60;

}  // namespace

std::optional<std::string> armOnWiFiStoredNetwork(const Preferences::Defaults& defaults) {
    auto value = defaults.objectForKey(ArmOnWiFiRuntime::networkKey.name);
    const auto* text = value ? value->get<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

std::optional<std::string> armOnWiFiChosenNetwork(const Preferences::Defaults& defaults) {
    auto text = armOnWiFiStoredNetwork(defaults);
    return isPresentNetworkName(text) ? text : std::nullopt;
}

ArmOnWiFiRuntime::Environment ArmOnWiFiRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.currentNetwork = []() -> std::optional<std::string> {
        auto interface = CoreWLAN::CWWiFiClient::shared().interface();
        return interface ? interface->ssid() : std::nullopt;
    };
    env.locationGranted = [] { return CoreLocation::authorizationStatus() == CoreLocation::CLAuthorizationStatus::authorized; };
    // The returned stop function owns the watcher, so the watcher lives as long as the runtime
    // keeps that function.
    env.watch = [](std::function<void()> onChange) -> Cancel {
        auto watcher = WiFiNetworkWatcher::make();
        watcher->start(std::move(onChange));
        return [watcher] { watcher->stop(); };
    };
    // The simulated Mac's continuous clock, which runs through its sleep.
    env.now = [] { return Time::machineContinuousSeconds(); };
    env.schedule = [](bool repeats, double interval, std::function<void()> action) -> Cancel {
        auto timer = std::make_shared<Dispatch::Timer>(
            repeats ? Dispatch::Timer::repeating(Dispatch::Queue::main(), interval, std::move(action), 5)
                    : Dispatch::Timer::once(Dispatch::Queue::main(), interval, std::move(action), 0.5));
        return [timer] { timer->cancel(); };
    };
    env.defaults = live.defaults;
    env.isReleased = live.isReleased("armOnWifi");
    env.log = live.log;
    return env;
}

std::shared_ptr<ArmOnWiFiRuntime> ArmOnWiFiRuntime::make(std::weak_ptr<ModuleHost> host, std::optional<Environment> env) {
    return std::shared_ptr<ArmOnWiFiRuntime>(new ArmOnWiFiRuntime(std::move(host), env ? std::move(*env) : liveEnvironment()));
}

ArmOnWiFiRuntime::ArmOnWiFiRuntime(std::weak_ptr<ModuleHost> h, Environment environment)
    : host(h), env(std::move(environment)), link(SelfArmOwner{"armOnWifi"}, h) {}

std::optional<std::string> ArmOnWiFiRuntime::chosen() const { return armOnWiFiChosenNetwork(*env.defaults); }

// Takes the stored text as it is, blank or not; whether it counts as a choice is decided in
// chosen().
ArmOnWiFiRuntime::Settings ArmOnWiFiRuntime::currentSettings() const {
    Settings s;
    s.on = env.defaults->value(enabledKey) && env.isReleased();
    s.network = armOnWiFiStoredNetwork(*env.defaults);
    return s;
}

// Gates both the watchers and the Location question, so a module that is off or has no network
// chosen does neither.
bool ArmOnWiFiRuntime::configured() const {
    return started && env.defaults->value(enabledKey) && env.isReleased() && chosen().has_value();
}

bool ArmOnWiFiRuntime::isMember() const {
    return link.isSessionMember();
}

void ArmOnWiFiRuntime::start(bool) {
    if (started) return;
    started = true;
    settings = currentSettings();
    // The observers hold the runtime weakly and so don't keep it alive. weak_from_this() needs an
    // owning shared_ptr, which is why this is done here and not in the constructor.
    std::weak_ptr<ArmOnWiFiRuntime> weak = weak_from_this();
    defaultsObserver = env.defaults->observe({enabledKey.name, networkKey.name}, Dispatch::Queue::main(), [weak] {
        if (auto self = weak.lock()) self->settingsChanged();
    });
    availabilityObserver = observeModuleAvailability([weak] {
        if (auto self = weak.lock()) self->evaluate();
    });
    evaluate();
}

void ArmOnWiFiRuntime::lidChanged(bool, bool, bool) { evaluate(); }
void ArmOnWiFiRuntime::powerChanged(bool, std::optional<int>) { evaluate(); }
void ArmOnWiFiRuntime::sessionStarted(ArmSessionMode) { evaluate(); }

// Lets go of a hold that no session rests on. A hold that is part of a session, or may belong to a
// paused one, is kept with its missingSince for didWake() to pick up.
void ArmOnWiFiRuntime::willSleep(bool, bool, bool) {
    if (!started) return;
    asleep = true;
    if (auto cancel = std::exchange(cancelGrace, nullptr)) cancel();
    // Cleared along with the timer; a deadline left here would make syncGrace() believe a timer is
    // still running.
    scheduledGrace.reset();
    if (link.holds() && !isMember() && !mayBePaused) {
        const bool wasInGrace = policy.missingSince.has_value();
        policy.holds = false;
        policy.holdingFor.reset();
        policy.missingSince.reset();
        policy.idle = ArmOnWiFiPolicy::Idle::asleep;
        logIdle(wasInGrace);
        link.update(false);
    }
}

void ArmOnWiFiRuntime::didWake(bool) {
    // For example, a drop at 100 s and a wake at 5000 s: missingSince becomes 5000 and the grace
    // runs to 5060. Left at 100, the first reading after the wake would already be past the
    // minute.
    asleep = false;
    // The monotonic clock counted the sleep: the grace starts again from the wake.
    if (policy.missingSince) policy.missingSince = env.now();
    evaluate();
}

// After an unplug both flags are cleared, because evaluate() would otherwise see an active session
// turned inactive under a held link and set mayBePaused again. After other endings a held link is
// treated as perhaps paused, which keeps the grace allowed and the hold through a sleep.
void ArmOnWiFiRuntime::sessionEnded(const SessionEndReason& reason) {
    if (reason.kind == SessionEndReason::Case::unplugged) {
        mayBePaused = false;
        sawActiveSession = false;
    } else if (link.holds()) {
        mayBePaused = true;
    }
    evaluate();
}

void ArmOnWiFiRuntime::appWillQuit() {
    // Taken out of the member before it is called, so a repeated call finds nothing left to stop.
    if (auto stop = std::exchange(stopWatching, nullptr)) stop();
    if (auto cancel = std::exchange(cancelPoll, nullptr)) cancel();
    if (auto cancel = std::exchange(cancelGrace, nullptr)) cancel();
    defaultsObserver.cancel();
    availabilityObserver.cancel();
}

void ArmOnWiFiRuntime::settingsChanged() {
    const Settings fresh = currentSettings();
    // A notification that leaves both values as they were causes no new reading.
    if (settings && *settings == fresh) return;
    settings = fresh;
    evaluate();
}

void ArmOnWiFiRuntime::evaluate() {
    if (!started || asleep) return;
    syncWatching();
    auto strong = host.lock();
    const bool active = strong && (strong->isEnabled() || strong->suspendedDisplaySessionMode().has_value());
    // Catches a session that went inactive between two readings while the link still holds. It
    // compares with the previous reading, so sawActiveSession is updated after it.
    if (strong && !strong->isEnabled() && !strong->suspendedDisplaySessionMode() && sawActiveSession && link.holds()) mayBePaused = true;
    sawActiveSession = active;

    ArmOnWiFiPolicy::Reading reading;
    reading.moduleOn = env.defaults->value(enabledKey) && env.isReleased();
    reading.chosen = chosen();
    // Location is not asked unless the module could use the answer.
    reading.locationGranted = configured() && env.locationGranted();
    if (reading.locationGranted) reading.current = env.currentNetwork();
    // A drop is bridged only while a session depends on this hold or may be paused; otherwise it
    // ends the hold at once.
    reading.graceAllowed = isMember() || mayBePaused;

    // Read before the policy changes missingSince, so logIdle() can tell a drop that begins now
    // from one already running.
    const bool wasInGrace = policy.missingSince.has_value();
    const bool holds = policy.evaluate(reading, env.now());
    logIdle(wasInGrace);
    link.update(holds, holds ? reading.chosen : std::nullopt, std::nullopt);
    // Comes after the link update, so that the flag of a hold that has ended can't pass to the
    // next one.
    if (!link.holds()) mayBePaused = false;
    syncGrace();
}

void ArmOnWiFiRuntime::syncWatching() {
    // stopWatching doubles as the mark that watching is on; the watcher and the 30-second poll
    // start and stop together. Both callbacks are weak, since the runtime owns the functions that
    // in turn own them.
    if (configured() && !stopWatching) {
        std::weak_ptr<ArmOnWiFiRuntime> weak = weak_from_this();
        auto reread = [weak] {
            if (auto self = weak.lock()) self->evaluate();
        };
        stopWatching = env.watch(reread);
        cancelPoll = env.schedule(true, 30, reread);
    } else if (!configured() && stopWatching) {
        std::exchange(stopWatching, nullptr)();
        if (auto cancel = std::exchange(cancelPoll, nullptr)) cancel();
    }
}

void ArmOnWiFiRuntime::logIdle(bool wasInGrace) {
    if (!env.isReleased()) return;
    // An empty loggedIdle also means being on the network, so hasLogged is what lets a first
    // reading on the chosen network be logged.
    if (!hasLogged || loggedIdle != policy.idle) {
        hasLogged = true;
        loggedIdle = policy.idle;
        env.log("arm on wifi: " + (policy.idle ? ArmOnWiFiPolicy::rawValue(*policy.idle) : std::string("on the chosen network")));
    }
    if (!wasInGrace && policy.missingSince) env.log("arm on wifi: no Wi-Fi network; holding for 1 min");
}

void ArmOnWiFiRuntime::syncGrace() {
    if (!policy.missingSince) {
        if (scheduledGrace) {
            if (auto cancel = std::exchange(cancelGrace, nullptr)) cancel();
            scheduledGrace.reset();
        }
        return;
    }
    const double deadline = *policy.missingSince + graceSeconds;
    // The same drop gives the same deadline, so re-reads during the grace leave the running timer
    // alone.
    if (scheduledGrace == deadline) return;
    if (auto cancel = std::exchange(cancelGrace, nullptr)) cancel();
    scheduledGrace = deadline;
    std::weak_ptr<ArmOnWiFiRuntime> weak = weak_from_this();
    // With a drop at 100 and this call at 130, the deadline is 160 and the timer waits 30.5 s. The
    // extra half second puts the reading past the limit; the floor of 0 covers a deadline already
    // gone.
    cancelGrace = env.schedule(false, std::max(deadline - env.now(), 0.0) + 0.5, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->cancelGrace = nullptr;
        // Cleared before the reading, so that syncGrace() can set a timer again should the network
        // still be missing.
        self->scheduledGrace.reset();
        self->evaluate();
    });
}
