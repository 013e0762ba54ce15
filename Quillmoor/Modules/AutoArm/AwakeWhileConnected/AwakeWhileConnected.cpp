/*
 * Turns remote-session readings, timers and host events into one yes or no that goes to the
 * self-arm link. A reading travels from poll through readingArrived to the policy's observe. Lid,
 * power, wake, preference and session-end events go through refresh to the policy's recheck, which
 * works from the last known reading. Both paths end in apply, which informs the link and keeps the
 * linger timer in step. They share one policy object, so its linger has to be set from the
 * preferences before either decision is made.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnected.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>
#include <cassert>

namespace AwakeWhileConnectedSettings {

// These strings are what the preference stores, so renaming one makes a saved choice unreadable
// and kinds() then falls back to sshOrScreenSharing.
std::string rawValue(AwakeWhileConnectedKinds kinds) {
    switch (kinds) {
    case AwakeWhileConnectedKinds::sshOrScreenSharing: return "sshOrScreenSharing";
    case AwakeWhileConnectedKinds::ssh: return "ssh";
    case AwakeWhileConnectedKinds::screenSharing: return "screenSharing";
    }
    return "sshOrScreenSharing";
}

// Inverts rawValue by trying each kind, so the spellings live in one place. A new kind has to join
// this list too, or its stored text gives none.
std::optional<AwakeWhileConnectedKinds> kindsFromRaw(const std::string& raw) {
    for (auto k : {AwakeWhileConnectedKinds::sshOrScreenSharing, AwakeWhileConnectedKinds::ssh,
                   AwakeWhileConnectedKinds::screenSharing})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// A failed reading counts as no connection, so a single failure while connected ends the live
// state just as a real disconnect would. With one login session and no other connections, ssh is
// true and screenSharing is false.
bool connected(AwakeWhileConnectedKinds kinds, const std::optional<RemoteSessions>& reading) {
    if (!reading) return false;
    const auto& r = *reading;
    switch (kinds) {
    case AwakeWhileConnectedKinds::sshOrScreenSharing:
        return r.loginSessions > 0 || r.sshConnections > 0 || r.screenSharingConnections > 0;
    case AwakeWhileConnectedKinds::ssh: return r.loginSessions > 0 || r.sshConnections > 0;  // logins are SSH
    case AwakeWhileConnectedKinds::screenSharing: return r.screenSharingConnections > 0;
    }
    return false;
}

AwakeWhileConnectedKinds kinds(const Preferences::Defaults& defaults) {
    return kindsFromRaw(defaults.value(kindsKey)).value_or(AwakeWhileConnectedKinds::sshOrScreenSharing);
}

// Out-of-range values are pulled to the nearest bound: 2 gives 5 and 600 gives 60.
long long pollSeconds(const Preferences::Defaults& defaults) { return std::clamp<long long>(defaults.value(pollSecondsKey), 5, 60); }
// The lower bound keeps the linger above zero, which observe needs for a linger that starts now to
// hold at all.
long long lingerMinutes(const Preferences::Defaults& defaults) { return std::clamp<long long>(defaults.value(lingerMinutesKey), 1, 60); }

}  // namespace AwakeWhileConnectedSettings

// ---------------------------------------------------------------- policy

void AwakeWhileConnectedPolicy::reset() {
    // The linger length stays, because it is a setting and not part of the connection's state.
    live = false;
    lingerStartedAt.reset();
    paused = false;
}

// live remembers that the last reading was connected, and lingerStartedAt is set only after it
// turns false. With a linger of 600, a member whose connection is found gone at 1015 holds until
// 1615, unless a new connection clears the linger first.
bool AwakeWhileConnectedPolicy::observe(bool connected, const AwakeWhileConnectedWorld& world, double now) {
    // Battery power or a switched-off module forgets the linger as well, so plugging in again does
    // not resume it; only a new connected reading can make the condition hold.
    if (!(world.moduleOn && !world.onBattery)) {
        reset();
        return false;
    }
    if (connected) {
        live = true;
        lingerStartedAt.reset();
        // A running session is kept whatever the lid does. Starting one needs a lid known to be
        // open, since an unreadable lid compares unequal to true.
        if (world.isSessionMember) return true;
        return !paused && world.lidOpen == true;
    }
    if (live) {
        // The last connection just ended.
        live = false;
        // A pause lasts only as long as the connection it was set under, so the next connection
        // may arm again.
        paused = false;
        // Only a session that exists can linger; without this test a disconnect could arm the Mac
        // by itself.
        if (world.isSessionMember) {
            lingerStartedAt = now;
            return *lingerStartedAt + linger > now;
        }
        lingerStartedAt.reset();
        return false;
    }
    if (!world.isSessionMember) {
        lingerStartedAt.reset();
        return false;
    }
    if (!lingerStartedAt) return false;
    // The comparison is strict, so the linger is already over at the exact deadline.
    if (*lingerStartedAt + linger > now) return true;
    lingerStartedAt.reset();
    return false;
}

// Uses live in place of a new reading and never starts a linger. Otherwise it applies the same
// battery, lid and pause rules as observe.
bool AwakeWhileConnectedPolicy::recheck(const AwakeWhileConnectedWorld& world, double now) {
    if (!(world.moduleOn && !world.onBattery)) {
        reset();
        return false;
    }
    if (world.isSessionMember) {
        if (!lingerStartedAt) return live;
        if (*lingerStartedAt + linger > now) return true;
        lingerStartedAt.reset();
        // observe never leaves live and a linger set together, so after an expired linger this
        // gives false.
        return live;
    }
    lingerStartedAt.reset();
    if (!live) return false;
    return !paused && world.lidOpen == true;
}

// ---------------------------------------------------------------- runtime

namespace {
const std::string prefix = "awake while connected: ";
}

AwakeWhileConnectedRuntime::Environment AwakeWhileConnectedRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.read = [](std::function<void(Reading)> completion) { RemoteSessionDetector::read(std::move(completion)); };
    env.now = live.continuousSeconds;
    env.schedule = [](double interval, bool repeats, std::function<void()> action) -> std::function<void()> {
        auto work = [action = std::move(action)] {
            assert(Dispatch::isMainThread());
            action();
        };
        auto timer = std::make_shared<Dispatch::Timer>(
            repeats ? Dispatch::Timer::repeating(Dispatch::Queue::main(), interval, work, 2.0)
                    : Dispatch::Timer::once(Dispatch::Queue::main(), interval, work, 0.5));
        // The returned closure holds the only lasting reference to the timer, so the caller has to
        // keep it for as long as the timer should run.
        return [timer] { timer->cancel(); };
    };
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(owner);
    env.log = live.log;
    // Any other answer, including an unreadable one, counts as external power.
    env.onBattery = [] { return providingPowerSourceType() == "Battery Power"; };
    // A host that is gone, a missing observer and a failed read all give none, which prevents
    // arming but does not end a running session.
    env.lidOpen = [host]() -> std::optional<bool> {
        auto strong = host.lock();
        LidObserver* lid = strong ? strong->lidObserver() : nullptr;
        if (!lid) return std::nullopt;
        const auto closed = lid->readLidClosed();
        if (!closed) return std::nullopt;
        return !*closed;
    };
    return env;
}

std::shared_ptr<AwakeWhileConnectedRuntime> AwakeWhileConnectedRuntime::make(std::weak_ptr<ModuleHost> host,
                                                                             std::optional<Environment> environment) {
    auto env = environment ? std::move(*environment) : liveEnvironment(host);
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because the callbacks are built from weak_from_this.
    return std::shared_ptr<AwakeWhileConnectedRuntime>(new AwakeWhileConnectedRuntime(std::move(host), std::move(env)));
}

AwakeWhileConnectedRuntime::AwakeWhileConnectedRuntime(std::weak_ptr<ModuleHost> h, Environment environment)
    : host(h), env(std::move(environment)), link(SelfArmOwner{owner}, h) {}

// The catalog is asked only when the switch is on.
bool AwakeWhileConnectedRuntime::moduleOn() const {
    return env.defaults->value(AwakeWhileConnectedSettings::enabledKey) && env.isReleased && env.isReleased();
}

bool AwakeWhileConnectedRuntime::canPoll() const { return started && moduleOn() && !env.onBattery(); }

AwakeWhileConnectedWorld AwakeWhileConnectedRuntime::world() {
    AwakeWhileConnectedWorld w;
    w.moduleOn = moduleOn();
    w.onBattery = env.onBattery();
    w.lidOpen = env.lidOpen ? env.lidOpen() : std::nullopt;
    w.isSessionMember = link.isSessionMember();
    return w;
}

void AwakeWhileConnectedRuntime::start(bool) {
    if (started) return;
    started = true;
    // Set before refresh, so that starting with the module on is not taken for a switch and
    // logged.
    wasModuleOn = moduleOn();
    std::weak_ptr<AwakeWhileConnectedRuntime> weak = weak_from_this();
    defaultsObserver = env.defaults->observe(
        {AwakeWhileConnectedSettings::enabledKey.name, AwakeWhileConnectedSettings::kindsKey.name,
         AwakeWhileConnectedSettings::pollSecondsKey.name, AwakeWhileConnectedSettings::lingerMinutesKey.name},
        Dispatch::Queue::main(), [weak] {
            assert(Dispatch::isMainThread());
            if (auto s = weak.lock()) s->defaultsChanged();
        });
    refresh();
    // Reads at once, so that an existing connection need not wait for the first timer interval.
    poll();
}

// Opening the lid can arm straight away from the last reading, and the poll then brings that
// reading up to date.
void AwakeWhileConnectedRuntime::lidChanged(bool closed, bool, bool) {
    refresh();
    if (!closed) poll();
}

void AwakeWhileConnectedRuntime::didWake(bool) {
    refresh();
    poll();
}

void AwakeWhileConnectedRuntime::powerChanged(bool onBattery, std::optional<int>) {
    refresh();
    // The battery check in the policy has cleared live, so it takes a new reading to arm again.
    if (!onBattery) poll();
}

// If someone is still connected, the pause keeps the refresh below from arming again at once. It
// has to be set before that call, and it goes when the connection ends, the module is switched off
// or the power is unplugged.
void AwakeWhileConnectedRuntime::sessionEnded(const SessionEndReason&) {
    policy.lingerStartedAt.reset();
    if (policy.live) policy.paused = true;
    refresh();
}

void AwakeWhileConnectedRuntime::refresh() {
    const bool on = moduleOn();
    // Switching either way drops all earlier state, and clearing lastReading lets the first
    // reading afterwards be logged even if it is unchanged.
    if (on != wasModuleOn) {
        wasModuleOn = on;
        policy.live = false;
        policy.lingerStartedAt.reset();
        policy.paused = false;
        lastReading.reset();
        env.log(prefix + "module " + (on ? "on" : "off"));
    }
    if (started && on && !env.onBattery()) {
        const double seconds = static_cast<double>(AwakeWhileConnectedSettings::pollSeconds(*env.defaults));
        // An unchanged interval keeps its timer. Restarting it on every lid or power event would
        // keep pushing the next poll back.
        if (!(cancelPoll && pollIntervalInUse == seconds)) {
            if (cancelPoll) cancelPoll();
            pollIntervalInUse = seconds;
            std::weak_ptr<AwakeWhileConnectedRuntime> weak = weak_from_this();
            cancelPoll = env.schedule(seconds, true, [weak] {
                if (auto s = weak.lock()) s->poll();
            });
        }
    } else {
        if (cancelPoll) cancelPoll();
        cancelPoll = nullptr;
        pollIntervalInUse.reset();
        readAgain = false;
    }
    // Minutes become seconds here, so 10 gives 600. A changed setting also moves a linger already
    // running: one begun at 1000 ends at 1300 instead of 1600 when 10 becomes 5.
    policy.linger = static_cast<double>(AwakeWhileConnectedSettings::lingerMinutes(*env.defaults)) * 60;
    apply(policy.recheck(world(), env.now()));
}

void AwakeWhileConnectedRuntime::poll() {
    if (!canPoll()) return;
    // One read runs at a time, and however many requests arrive meanwhile, they merge into a
    // single follow-up.
    if (readInFlight) {
        readAgain = true;
        return;
    }
    // Set before the call, so that a completion run from inside read still leaves the flag
    // cleared.
    readInFlight = true;
    std::weak_ptr<AwakeWhileConnectedRuntime> weak = weak_from_this();
    env.read([weak](Reading reading) {
        if (auto s = weak.lock()) s->readingArrived(reading);
    });
}

// A reading that arrives after the module was switched off or the Mac unplugged is dropped. The
// in-flight flag is cleared first, or the follow-up poll would only queue itself again.
void AwakeWhileConnectedRuntime::readingArrived(const Reading& reading) {
    readInFlight = false;
    if (canPoll()) {
        record(reading);
        policy.linger = static_cast<double>(AwakeWhileConnectedSettings::lingerMinutes(*env.defaults)) * 60;
        const bool connected = AwakeWhileConnectedSettings::connected(AwakeWhileConnectedSettings::kinds(*env.defaults), reading);
        apply(policy.observe(connected, world(), env.now()));
    }
    if (readAgain) {
        readAgain = false;
        poll();
    }
}

void AwakeWhileConnectedRuntime::record(const Reading& reading) {
    if (!reading) {
        if (lastReading && !*lastReading) return;
        // This fills the outer optional with an empty reading, which marks a failure as already
        // logged. Assigning nullopt would empty the outer one, and every repeated failure would be
        // logged.
        lastReading = Reading{};
        env.log(prefix + "detector reading FAILED; counting no connection");
        return;
    }
    if (lastReading && *lastReading == reading) return;
    lastReading = reading;
    env.log(prefix + reading->text());
}

// The link hears every answer, even an unchanged one. The rest replaces the deadline timer only
// when the linger began, ended or moved.
void AwakeWhileConnectedRuntime::apply(bool holds) {
    link.update(holds);
    std::optional<double> deadline;
    if (policy.lingerStartedAt) deadline = *policy.lingerStartedAt + policy.linger;
    if (!policy.lingerStartedAt && !scheduledDeadline) return;
    if (policy.lingerStartedAt && scheduledDeadline == deadline) return;
    if (cancelDeadline) cancelDeadline();
    cancelDeadline = nullptr;
    scheduledDeadline = deadline;
    if (!policy.lingerStartedAt) return;
    env.log(prefix + "last connection ended; holding for " + std::to_string(static_cast<long long>(policy.linger / 60)) + " min");
    std::weak_ptr<AwakeWhileConnectedRuntime> weak = weak_from_this();
    // The half second puts the reading taken then after the deadline.
    cancelDeadline = env.schedule(std::max(*deadline - env.now(), 0.0) + 0.5, false, [weak] {
        if (auto s = weak.lock()) s->deadlineFired();
    });
}

// Asks for a new reading instead of ending the session outright, since someone may have
// reconnected since the last one.
void AwakeWhileConnectedRuntime::deadlineFired() {
    cancelDeadline = nullptr;
    scheduledDeadline.reset();
    if (!canPoll()) {
        refresh();
        return;
    }
    poll();
}

void AwakeWhileConnectedRuntime::defaultsChanged() {
    if (moduleOn()) {
        // Copied first because refresh overwrites wasModuleOn. A change of kinds alone takes
        // effect with the next reading, as recheck does not look at kinds.
        const bool wasOn = wasModuleOn;
        refresh();
        if (!wasOn) poll();
    } else {
        refresh();
    }
}

// Ends both timers and the preference observation without a last apply, so nothing new is reported
// to the link.
void AwakeWhileConnectedRuntime::stop() {
    if (cancelPoll) cancelPoll();
    cancelPoll = nullptr;
    if (cancelDeadline) cancelDeadline();
    cancelDeadline = nullptr;
    defaultsObserver.reset();
}
