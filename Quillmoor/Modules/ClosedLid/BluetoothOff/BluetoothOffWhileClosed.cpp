/*
 * Turns Bluetooth off as the Mac goes to sleep with its lid closed, and turns it on again once one
 * of several events asks for it. The policy's phase is the shared state: idle, turningOff, off,
 * turningOn and back to idle. Events and answers from the power switch move the phase, and perform
 * carries out the action that follows. A journal entry is written before the radio is touched and
 * removed when no restore is owed, so a run that ends early is made good at the next start.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffWhileClosed.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/DiagnosticLog.h"

using Kind = BluetoothOffPolicy::Phase::Kind;
using Action = BluetoothOffPolicy::Action;

// The first obstacle found becomes the logged reason, so the order matters: a closed Mac that is
// armed and has a display reports "armed". An empty result (monostate) means go ahead.
BluetoothOffPolicy::Decision BluetoothOffPolicy::decision(const World& world, const Conditions& conditions) const {
    if (!world.lidClosed) return std::string("lid open");
    if (world.armed) return std::string("armed");
    if (world.sessionActive) return std::string("session active");
    if (world.externalDisplay) return std::string("external display");
    if (!conditions.accessGranted) return std::string("no Bluetooth access");
    if (!conditions.powerCallsAvailable) return std::string("power call unavailable");
    // A phase other than idle means a restore is already owed or under way; starting again would
    // overwrite its record.
    if (phase.kind != Kind::idle) return std::string("already changed");
    return std::monostate{};
}

Action BluetoothOffPolicy::offAnswered(bool wasOn, std::optional<bool> nowOn) {
    // An answer that arrives in another phase is stale and must not move it.
    if (phase.kind != Kind::turningOff) return Action::settle;
    // The wish is taken and cleared at once, so it cannot leak into a later sleep.
    const bool restore = restoreAfterOff;
    restoreAfterOff = false;
    if (!wasOn) {
        // Bluetooth was already off (or unreadable): nothing is owed, and it stays off.
        phase = Phase::idle();
        return Action::dropAndSettle;
    }
    // Something asked for Bluetooth while the turn-off was still running, so it goes straight back
    // on.
    if (restore) {
        phase = Phase::turningOn();
        return Action::turnOn;
    }
    // An unknown reading is not equal to false, so seenOff is set only when the switch really
    // reported off. readAnswered depends on that difference.
    phase = Phase::off(nowOn == false);
    return Action::settle;
}

void to_json(nlohmann::json& j, const BluetoothOffJournalEntry& entry) { j = {{"since", entry.since.sinceReferenceDate}}; }
// at() throws if the key is absent, so an entry without a time is not read as time zero.
void from_json(const nlohmann::json& j, BluetoothOffJournalEntry& entry) { entry.since = Time::Date{j.at("since").get<double>()}; }

BluetoothOffWhileClosedRuntime::Environment BluetoothOffWhileClosedRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.journal = RestoreJournal::shared();
    env.power = std::make_shared<BluetoothPowerSwitch>();
    env.isReleased = live.isReleased(bluetoothOffModuleID);
    env.accessGranted = [] { return CoreBluetooth::authorization() == CoreBluetooth::CBManagerAuthorization::allowedAlways; };
    env.observe = [live](std::weak_ptr<BluetoothOffWhileClosedRuntime> weak) {
        // The callback holds the runtime weakly, because the runtime stores these observers and a
        // strong pointer would form a cycle.
        return std::vector<std::shared_ptr<void>>{live.observeSettings(bluetoothOffModuleID, [weak] {
            if (auto self = weak.lock()) self->switchChanged();
        })};
    };
    env.now = live.now;
    env.log = live.log;
    env.externalDisplayConnected = [] { return OnlineDisplay::externalDisplayOnline(); };
    // Gives no answer when the host or its observer is gone, which didWake does not mistake for an
    // open lid.
    env.lidClosed = [host]() -> std::optional<bool> {
        auto h = host.lock();
        LidObserver* observer = h ? h->lidObserver() : nullptr;
        if (!observer) return std::nullopt;
        return observer->readLidClosed();
    };
    return env;
}

// The object must be owned by a shared_ptr, since weak_from_this in start and perform yields an
// empty pointer otherwise. Construction alone has no effects; start does the rest.
std::shared_ptr<BluetoothOffWhileClosedRuntime> BluetoothOffWhileClosedRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<BluetoothOffWhileClosedRuntime>(new BluetoothOffWhileClosedRuntime(std::move(host), std::move(environment)));
}

BluetoothOffWhileClosedRuntime::BluetoothOffWhileClosedRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

bool BluetoothOffWhileClosedRuntime::moduleOn() const { return env.defaults->value(enabledKey) && env.isReleased(); }

void BluetoothOffWhileClosedRuntime::start(bool) {
    if (started) return;
    started = true;
    // An entry left in the journal means an earlier run turned Bluetooth off and never finished
    // restoring it, so this run begins in the off phase.
    policy.phase = env.journal->contains(bluetoothOffModuleID) ? BluetoothOffPolicy::Phase::off(true) : BluetoothOffPolicy::Phase::idle();
    policy.restoreAfterOff = false;
    // Set before observing begins, so a notification that brings no change is ignored.
    lastSwitch = moduleOn();
    if (env.observe) observers = env.observe(weak_from_this());
    std::weak_ptr<BluetoothOffWhileClosedRuntime> weak = weak_from_this();
    registerOwnedRestorer<BluetoothOffJournalEntry>(
        *env.journal, bluetoothOffModuleID, weak,
        [](BluetoothOffWhileClosedRuntime& self, const BluetoothOffJournalEntry&, RestoreJournal::Completion done) {
            // Stored before the turn-on, so that the answer finds it whenever it comes.
            self.replaySettled = std::move(done);
            self.turnBackOn("launch after an unfinished session");
            // Covers the case where nothing was owed any more: turnBackOn returns at once when
            // idle, and the replay would otherwise stay open. While turning on, this does nothing
            // and the answer settles it.
            self.settleReplay();
        });
    // Comes last, as the replay needs the restorer registered above.
    env.journal->replay(bluetoothOffModuleID);
}

void BluetoothOffWhileClosedRuntime::lidChanged(bool closed, bool, bool) {
    // The module's switch is not checked: a restore that is owed goes ahead even if the module has
    // since been turned off.
    if (!started || closed) return;
    turnBackOn("lid open");
}

void BluetoothOffWhileClosedRuntime::willSleep(bool lidClosed, bool armed, bool externalDisplay) {
    if (!started || !moduleOn()) return;
    BluetoothOffPolicy::World world;
    world.lidClosed = lidClosed;
    world.armed = armed;
    world.externalDisplay = externalDisplay;
    // A suspended display session counts as active too, so Bluetooth is left on for it.
    if (auto h = host.lock()) world.sessionActive = h->isEnabled() || h->suspendedDisplaySessionMode().has_value();
    BluetoothOffPolicy::Conditions conditions;
    conditions.moduleOn = true;
    conditions.accessGranted = env.accessGranted();
    conditions.powerCallsAvailable = env.power->powerCallsAvailable();
    const auto decided = policy.decision(world, conditions);
    if (const auto* reason = std::get_if<std::string>(&decided)) {
        env.log("bluetooth off while closed: will sleep, Bluetooth left alone (" + *reason + ")");
        return;
    }
    // The phase changes before the request, because offAnswered accepts an answer only while
    // turning off.
    policy.phase = BluetoothOffPolicy::Phase::turningOff();
    policy.restoreAfterOff = false;
    perform(Action::recordAndTurnOff);
}

void BluetoothOffWhileClosedRuntime::didWake(bool full) {
    if (!started || policy.phase.kind == Kind::idle) return;
    // An unknown lid state is not equal to false and falls through to the checks below.
    if (env.lidClosed() == false) {
        turnBackOn("wake with the lid open");
        return;
    }
    if (full && env.externalDisplayConnected()) {
        turnBackOn("full wake with an external display");
        return;
    }
    // The lid is still closed or unknown and no restore is due, so the wake is used only to check
    // the radio. While a request is running its own answer will tell.
    if (policy.phase.kind != Kind::off) return;
    std::weak_ptr<BluetoothOffWhileClosedRuntime> weak = weak_from_this();
    env.power->readPower([weak](std::optional<bool> on) {
        if (auto self = weak.lock()) self->readAnswered(on);
    });
}

void BluetoothOffWhileClosedRuntime::sessionStarted(ArmSessionMode) {
    if (started) turnBackOn("session started");
}

void BluetoothOffWhileClosedRuntime::appWillQuit() {
    // The turn-on is asked, not waited for; an entry still there is replayed at the next launch.
    if (started) turnBackOn("quit");
}

void BluetoothOffWhileClosedRuntime::switchChanged() {
    if (!started) return;
    const bool on = moduleOn();
    // Compares the combined result of setting and release state, so a notification that leaves it
    // unchanged does nothing.
    if (on == lastSwitch) return;
    lastSwitch = on;
    env.log(std::string("bluetooth off while closed: turned ") + (on ? "on" : "off"));
    if (!on) turnBackOn("module off");
}

void BluetoothOffWhileClosedRuntime::turnBackOn(const std::string& reason) {
    switch (policy.phase.kind) {
    case Kind::idle: return;
    case Kind::turningOn: perform(Action::settle); return;
    case Kind::turningOff:
        // The turn-off has not answered yet, so the wish is only noted; offAnswered turns
        // Bluetooth on when the answer arrives.
        policy.restoreAfterOff = true;
        perform(Action::settle);
        return;
    case Kind::off:
        // Moving to turningOn first means that a second event, such as a lid opening followed by a
        // session start, does not send a second request.
        policy.phase = BluetoothOffPolicy::Phase::turningOn();
        env.log("bluetooth off while closed: turning Bluetooth back on (" + reason + ")");
        perform(Action::turnOn);
        return;
    }
}

void BluetoothOffWhileClosedRuntime::perform(Action action) {
    std::weak_ptr<BluetoothOffWhileClosedRuntime> weak = weak_from_this();
    switch (action) {
    case Action::settle: settleReplay(); return;
    case Action::recordAndTurnOff:
        // The record comes before the turn-off: if the app ended between the two in the other
        // order, nothing would remember to turn Bluetooth on again. If recording fails, the radio
        // is not touched and the phase returns to idle.
        if (!env.journal->record(bluetoothOffModuleID, BluetoothOffJournalEntry{env.now()})) {
            env.log("bluetooth off while closed: could not record the restore owed; Bluetooth left alone");
            if (policy.phase.kind == Kind::turningOff) {
                policy.phase = BluetoothOffPolicy::Phase::idle();
                policy.restoreAfterOff = false;
            }
            return;
        }
        env.log("bluetooth off while closed: will sleep with the lid closed, turning Bluetooth off");
        env.power->turnOff([weak](bool wasOn, std::optional<bool> nowOn) {
            if (auto self = weak.lock()) self->offAnswered(wasOn, nowOn);
        });
        return;
    case Action::turnOn:
        env.power->turnOn([weak](std::optional<bool> nowOn) {
            if (auto self = weak.lock()) self->onAnswered(nowOn);
        });
        return;
    case Action::dropAndSettle:
        // Reached only when no restore is owed: Bluetooth was off beforehand, is confirmed on, or
        // was turned on by the user.
        env.journal->remove(bluetoothOffModuleID);
        settleReplay();
        return;
    }
}

void BluetoothOffWhileClosedRuntime::settleReplay() {
    // While a request is running the outcome is unknown, so the replay stays open until its answer
    // calls this again.
    if (!replaySettled || policy.phase.kind == Kind::turningOff || policy.phase.kind == Kind::turningOn) return;
    auto completion = std::move(replaySettled);
    // Cleared before the call, so a completion that leads back here cannot run twice.
    replaySettled = nullptr;
    // True only when idle, meaning nothing is owed; in the off phase the replay is reported as
    // unfinished.
    completion(policy.phase.kind == Kind::idle);
}

void BluetoothOffWhileClosedRuntime::offAnswered(bool wasOn, std::optional<bool> nowOn) {
    env.log(std::string("bluetooth off while closed: off answered (was on: ") + (wasOn ? "true" : "false") +
            ", now on: " + (nowOn ? (*nowOn ? "true" : "false") : "unknown") + ")");
    // In the usual case, was on and now off, the policy moves to off with seenOff set, and the
    // journal entry stays until Bluetooth is back.
    perform(policy.offAnswered(wasOn, nowOn));
}

void BluetoothOffWhileClosedRuntime::onAnswered(std::optional<bool> nowOn) {
    // Only a confirmed on ends the debt; an unknown reading is treated like a failure.
    if (policy.phase.kind == Kind::turningOn && nowOn == true) {
        policy.phase = BluetoothOffPolicy::Phase::idle();
        perform(Action::dropAndSettle);
        return;
    }
    // Back to off, with the journal entry kept, so that the next event calling turnBackOn sends a
    // new request.
    if (policy.phase.kind == Kind::turningOn) policy.phase = BluetoothOffPolicy::Phase::off(true);
    env.log("bluetooth off while closed: Bluetooth not back on yet; tried again at the next lid open or launch");
    perform(Action::settle);
}

void BluetoothOffWhileClosedRuntime::readAnswered(std::optional<bool> on) {
    if (policy.phase.kind != Kind::off || !on) {
        perform(Action::settle);
        return;
    }
    if (!*on) {
        // The radio has now been seen off, so a later reading of on can be put down to the user.
        policy.phase = BluetoothOffPolicy::Phase::off(true);
        perform(Action::settle);
        return;
    }
    if (policy.phase.seenOff) {
        // The user turned it on while the lid was closed.
        policy.phase = BluetoothOffPolicy::Phase::idle();
        env.log("bluetooth off while closed: turned on while closed; left on");
        perform(Action::dropAndSettle);
        return;
    }
    // On, but never seen off, so this may be our own turn-off not yet in effect. The phase and the
    // entry stay, and the next lid opening still asks for Bluetooth.
    perform(Action::settle);
}
