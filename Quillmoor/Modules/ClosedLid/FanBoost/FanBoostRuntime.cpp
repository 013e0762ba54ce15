/*
 * Turns lid, session, power, thermal, settings and helper events into fan writes. Nearly every
 * event ends in update, which takes a snapshot, asks the policy for an action and dispatches it;
 * the replies feed back into the policy and may dispatch again. A journal entry is recorded before
 * the fans are touched and removed once nothing is owed, so a hand-back survives a restart. An
 * unconfirmed hand-back is checked by reading the fan modes and retried on a timer. Paths that
 * come to rest call settle and then syncConnection.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostRuntime.h"

#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>

using Phase = FanBoostPolicy::Phase;

FanBoostRuntime::Environment FanBoostRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.journal = RestoreJournal::shared();
    env.driver = std::make_shared<FanBoostHelper>();
    env.isReleased = live.isReleased(fanBoostModuleID);
    env.lowPowerMode = [] {
        // A module may have switched it on itself.
        return Foundation::isLowPowerModeEnabled() || builtInModuleEnvironment().lowPowerModeHeldByModule();
    };
    env.thermalNominal = [] { return Foundation::processThermalState() == static_cast<int>(Foundation::ProcessInfoThermalState::nominal); };
    // The observers capture the runtime weakly, so the list the runtime keeps in its own member
    // does not form an ownership cycle.
    env.observe = [live](std::weak_ptr<FanBoostRuntime> weak) {
        const auto update = [weak] {
            if (auto self = weak.lock()) self->update();
        };
        return std::vector<std::shared_ptr<void>>{
            // The keys of the module that may hold Low Power Mode on decide its reading.
            live.observeSettings(
                fanBoostModuleID,
                [weak] {
                    if (auto self = weak.lock()) self->settingsChanged();
                },
                builtInModuleEnvironment().lowPowerModeHeldKeys),
            std::make_shared<Foundation::PowerStateObserver>(Dispatch::onQueue(Dispatch::Queue::main()), update),
            std::make_shared<AppKit::BecomeActiveObserver>(Dispatch::onQueue(Dispatch::Queue::main()), update)};
    };
    env.now = live.now;
    env.after = live.after;
    env.log = live.log;
    return env;
}

std::shared_ptr<FanBoostRuntime> FanBoostRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    // The object has to be owned by a shared_ptr, since start and the reply callbacks rely on
    // weak_from_this.
    return std::shared_ptr<FanBoostRuntime>(new FanBoostRuntime(std::move(host), std::move(environment)));
}

FanBoostRuntime::FanBoostRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void FanBoostRuntime::log(const std::string& line) const {
    if (env.log) env.log("fan boost: " + line);
}

bool FanBoostRuntime::moduleOn() const { return env.defaults->value(enabledKey) && env.isReleased(); }

bool FanBoostRuntime::armed() const {
    auto h = host.lock();
    return h && h->isEnabled();
}

FanBoostRuntime::Snapshot FanBoostRuntime::snapshot() const {
    Snapshot s;
    // All of these must hold at once; losing any one, such as the lid opening or Low Power Mode
    // coming on, makes the policy hand raised fans back.
    s.wants = moduleOn() && inClosedSession && armed() && !asleep && !env.lowPowerMode();
    // The chosen speed counts only while the thermal state is nominal. With a setting of 50 and a
    // warmer state this gives 100, and the policy keeps that speed even after the Mac cools down.
    s.percent = env.thermalNominal() ? fanBoostSpeed(*env.defaults) : 100;
    // Stays false while a returning helper is still starting, even though its registration already
    // reads enabled.
    s.helperReady = !awaitingHelperStart && env.driver->registrationStatus() == HelperRegistrationStatus::enabled;
    return s;
}

// ---- hub events

void FanBoostRuntime::start(bool) {
    if (started) return;
    started = true;
    policy = FanBoostPolicy{};
    // An entry left by an earlier run means its hand-back was never confirmed, so the debt is
    // taken over before the first evaluation.
    policy.owesHandBack = env.journal->contains(fanBoostModuleID);
    if (env.defaults->value(enabledKey)) {
        // Seeds the value settingsChanged compares with, so the first settings notification does
        // not count as a switch.
        lastSwitch = env.isReleased();
        if (lastSwitch) env.driver->require();
    } else {
        lastSwitch = false;
    }
    if (env.observe) observers = env.observe(weak_from_this());
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    // Registered before the replay below, which needs the restorer in place. Its completion is
    // kept in replaySettled and answered by settle, because the hand-back it reports on is
    // asynchronous.
    registerOwnedRestorer<FanBoostJournalEntry>(
        *env.journal, fanBoostModuleID, weak, [](FanBoostRuntime& self, const FanBoostJournalEntry&, RestoreJournal::Completion done) {
            self.replaySettled = std::move(done);
            self.update();
            self.settle();
        });
    if (env.journal->hasSnapshot()) env.journal->replay(fanBoostModuleID);
    update();
}

void FanBoostRuntime::willSleep(bool, bool, bool) {
    // Sleep counts as not wanting the fans, so the update hands raised fans back; didWake lets
    // them be raised again.
    asleep = true;
    update();
}

void FanBoostRuntime::didWake(bool) {
    asleep = false;
    update();
}

// The event's arguments are ignored here and below, since snapshot reads the current state itself.
void FanBoostRuntime::powerChanged(bool, std::optional<int>) { update(); }
void FanBoostRuntime::thermalChanged(ThermalPressure) { update(); }
void FanBoostRuntime::sessionStarted(ArmSessionMode) { update(); }
void FanBoostRuntime::sessionPaused(ArmSessionMode) { update(); }
void FanBoostRuntime::sessionResumed(ArmSessionMode) { update(); }

void FanBoostRuntime::closedSessionStarted() {
    inClosedSession = true;
    update();
}

void FanBoostRuntime::closedSessionEnded(const SessionEndReason&) {
    inClosedSession = false;
    update();
}

void FanBoostRuntime::sessionEnded(const SessionEndReason&) {
    // Cleared here as well, so the fans are no longer wanted whichever of the two end events comes
    // first.
    inClosedSession = false;
    update();
}

void FanBoostRuntime::appWillQuit() {
    if (!lease) return;
    // The helper hands back what the ended connection claimed; the journal
    // entry stays for the next launch.
    auto ended = std::move(lease);
    // The member is empty before end runs, so a drop notice for this lease fails the comparison in
    // leaseDropped and starts no hand-back during quit.
    lease.reset();
    ended->end();
    log("lease ended at quit");
}

// True while a fan may still be raised or a hand-back is open. In idle and heldOff the answer
// depends on the debt, an open lease or the journal entry.
bool FanBoostRuntime::usesPrivilegedHelper() const {
    switch (policy.phase) {
    case Phase::raising:
    case Phase::raised:
    case Phase::handingBack:
    case Phase::unsettled: return true;
    default: break;
    }
    if (policy.owesHandBack || lease) return true;
    return env.journal->contains(fanBoostModuleID);
}

void FanBoostRuntime::settingsChanged() {
    if (!started) return;
    const bool on = moduleOn();
    // The helper is required only on the change from off to on. Other changes, such as a new
    // speed, go straight to update.
    if (on != lastSwitch) {
        lastSwitch = on;
        log(std::string("turned ") + (on ? "on" : "off"));
        if (on) env.driver->require();
    }
    update();
}

// ---- update and dispatch

void FanBoostRuntime::update() {
    if (!started) return;
    // Off, idle and nothing owed leaves nothing to decide, but the connection still has to be let
    // go. With a debt open the policy runs even though the module is off.
    if (!moduleOn() && !policy.owesHandBack && policy.phase == Phase::idle) {
        syncConnection();
        return;
    }
    const auto s = snapshot();
    dispatch(policy.evaluate(s.wants, s.percent, s.helperReady));
}

// Raise and hand-back return without settling, because their reply handlers do that once the
// writes are answered.
void FanBoostRuntime::dispatch(FanBoostAction action) {
    switch (action) {
    case FanBoostAction::raise: raise(); return;
    case FanBoostAction::handBack: handBack(); return;
    case FanBoostAction::none:
        settle();
        syncConnection();
        return;
    }
}

void FanBoostRuntime::raise() {
    // No fan is touched without the hand-back on record.
    if (!env.journal->record(fanBoostModuleID, FanBoostJournalEntry{env.now()})) {
        log("could not record the hand-back owed; not changing anything");
        // The policy noted a debt when it chose to raise, but no write went out, so the debt is
        // reset to what the journal really holds. heldOff stops the next update from trying again
        // while the fans are still wanted.
        if (policy.phase == Phase::raising) {
            policy.owesHandBack = env.journal->contains(fanBoostModuleID);
            policy.phase = Phase::heldOff;
        }
        settle();
        syncConnection();
        return;
    }
    auto used = currentLease();
    if (!used) {
        log("no lease; fans left automatic");
        // An empty reply list counts as a raise that did not take, so this goes through the same
        // hold-off and hand-back as a refusal.
        raiseReplied({}, policy.raisingPercent);
        return;
    }
    if (policy.raisingPercent < 100)
        log("fans to " + std::to_string(policy.raisingPercent) + "% of each fan's own range (manual, never below the speed at takeover)");
    else
        log("fans to full speed (manual, target at each fan's own maximum)");
    auto requests = fanBoostRaiseWrites(policy.raisingPercent);
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    // The requests travel with the callback so that the first reply can be matched to the first
    // request. Capturing the lease keeps it alive until the replies are in.
    fanBoostWriteAll(requests, used, env.now, [weak, requests, used](std::vector<FanBoostReply> replies) {
        if (auto self = weak.lock()) self->raiseWritesFinished(requests, std::move(replies), used);
    });
}

void FanBoostRuntime::raiseWritesFinished(std::vector<FanBoostWrite> requests, std::vector<FanBoostReply> replies,
                                          std::shared_ptr<FanBoostLeasing> used) {
    // The second run uses the same lease, so it must still be open. 100 is reported as applied,
    // not the chosen percent, so a later evaluation does not ask for a higher speed the fans
    // already have.
    if (fanBoostHelperPredatesSpeed(requests, replies) && used->isOpen()) {
        log("the helper predates the speed choice; fans to full speed instead");
        std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
        fanBoostWriteAll(fanBoostFullSpeedWrites(), used, env.now, [weak](std::vector<FanBoostReply> fallback) {
            if (auto self = weak.lock()) self->raiseReplied(std::move(fallback), 100);
        });
        return;
    }
    raiseReplied(std::move(replies), policy.raisingPercent);
}

void FanBoostRuntime::raiseReplied(std::vector<FanBoostReply> replies, int appliedPercent) {
    log("raise replied " + fanBoostRepliesText(replies));
    const bool took = fanBoostRaiseTook(replies);
    if (took) {
        // Each successful raise takes a new number, so the delayed reading of an earlier raise is
        // dropped instead of being logged against this one.
        const int generation = ++raiseGeneration;
        logReadings("after raise");
        std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
        env.after(5.0, [weak, generation] {
            auto self = weak.lock();
            if (self && self->raiseGeneration == generation && self->policy.phase == Phase::raised) self->logReadings("5 s after raise");
        });
    }
    if (policy.phase != Phase::raising) {
        settle();
        syncConnection();
        return;
    }
    if (took) {
        policy.raisedPercent = std::max(appliedPercent, policy.raisedPercent);
        policy.phase = Phase::raised;
        // Evaluates again at once, because updates during the raise were answered with none. If
        // the lid opened meanwhile, the hand-back starts here.
        const auto s = snapshot();
        dispatch(policy.evaluate(s.wants, s.percent, s.helperReady));
        return;
    }
    // No fan engaged. The hand-back is still sent, since a missing reply does not prove that a
    // write had no effect, and the hold-off prevents an endless cycle of raising and failing.
    policy.holdOffAfterHandBack = true;
    policy.phase = Phase::handingBack;
    handBack();
}

// Expects the phase to be handingBack already; otherwise handBackFinished ignores the outcome.
void FanBoostRuntime::handBack() {
    auto used = currentLease();
    if (!used) {
        log("no lease for the hand-back; the helper hands back on its own");
        handBackReplied({}, nullptr);
        return;
    }
    log("fans back to automatic");
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    fanBoostWriteAll(fanBoostHandBackWrites(), used, env.now, [weak, used](std::vector<FanBoostReply> replies) {
        if (auto self = weak.lock()) self->handBackReplied(std::move(replies), used);
    });
}

void FanBoostRuntime::handBackReplied(std::vector<FanBoostReply> replies, std::shared_ptr<FanBoostLeasing> used) {
    // Ending the connection makes the helper release whatever claims it left.
    if (used) {
        used->end();
        // Only the lease used for this hand-back is cleared, so a newer one stays in place.
        if (used == lease) lease.reset();
    }
    const bool settled = fanBoostHandBackSettled(replies);
    log("hand-back replied " + fanBoostRepliesText(replies) + (settled ? "" : "; not settled, checking the fan modes"));
    const auto s = snapshot();
    // When this is true the policy is already in raising and owes a hand-back again, so the next
    // line keeps the journal entry and raise below opens a new lease.
    const bool again = policy.handBackFinished(settled, s.wants, s.percent, s.helperReady);
    removeEntryIfNothingOwed();
    if (std::any_of(replies.begin(), replies.end(), [](const FanBoostReply& r) { return r.has_value(); })) logReadings("after hand-back");
    // Comes after handBackFinished, which has set the unsettled phase and raised the count this
    // check depends on.
    if (!settled) checkFanModes();
    if (again) {
        raise();
        return;
    }
    settle();
    syncConnection();
}

void FanBoostRuntime::removeEntryIfNothingOwed() {
    if (policy.owesHandBack) return;
    env.journal->remove(fanBoostModuleID);
    // With the debt paid, the next one gets its own immediate retry when the helper returns.
    retriedAtHelperBack = false;
}

std::shared_ptr<FanBoostLeasing> FanBoostRuntime::currentLease() {
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    return reuseOrOpenLease(lease, *env.driver, [weak](const std::shared_ptr<FanBoostLeasing>& dropped) {
        if (auto self = weak.lock()) self->leaseDropped(dropped);
    });
}

void FanBoostRuntime::leaseDropped(const std::shared_ptr<FanBoostLeasing>& dropped) {
    // A late notice about a replaced or already ended lease must not disturb the current one.
    if (dropped != lease) return;
    lease.reset();
    log("lease dropped; the helper hands the fans back");
    // Raised fans get an explicit hand-back over a new lease to confirm their state, with a
    // hold-off so they are not raised straight back. During a raise or hand-back, the reply
    // handlers carry on instead.
    if (policy.phase == Phase::raised) {
        policy.holdOffAfterHandBack = true;
        policy.phase = Phase::handingBack;
        handBack();
        return;
    }
    settle();
    syncConnection();
}

// ---- checking an unconfirmed hand-back

void FanBoostRuntime::checkFanModes() {
    // Each check takes a new number, which voids the replies and the retry timer of any earlier
    // check.
    const int check = ++handBackCheck;
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    const std::vector<FanBoostRead> reads{{SMCReadRequest::fanCount, 0}, {SMCReadRequest::fanMode, 0}, {SMCReadRequest::fanMode, 1}};
    fanBoostReadAll(reads, env.driver, [weak, check](std::vector<std::optional<std::int64_t>> readings) {
        auto self = weak.lock();
        if (!self || self->handBackCheck != check) return;
        // The first reading is the fan count and the rest are modes, in the order of the request
        // list above. An empty list gives no count, which never passes as automatic.
        const auto count = readings.empty() ? std::nullopt : readings.front();
        const std::vector<std::optional<std::int64_t>> modes(readings.begin() + (readings.empty() ? 0 : 1), readings.end());
        if (fanBoostEveryFanAutomatic(count, modes)) {
            self->log("every fan reads automatic; hand-back settled");
            auto action = FanBoostAction::none;
            if (self->policy.phase == Phase::unsettled) {
                const auto s = self->snapshot();
                action = self->policy.unsettledConfirmed(s.wants, s.percent, s.helperReady);
            }
            self->removeEntryIfNothingOwed();
            self->dispatch(action);
            return;
        }
        if (self->policy.phase != Phase::unsettled) {
            self->settle();
            self->syncConnection();
            return;
        }
        // The failed hand-back is already counted, so failures 1 to 3 wait 30 s each and the
        // fourth and later ones 300 s.
        const int delay = self->policy.unsettledHandBacks < 4 ? 30 : 300;
        self->log("fan modes not confirmed automatic; retrying in " + std::to_string(delay) + " s");
        self->env.after(delay, [weak, check] {
            auto self = weak.lock();
            if (!self || self->handBackCheck != check) return;
            if (self->policy.phase == Phase::unsettled) {
                const auto s = self->snapshot();
                self->dispatch(self->policy.retryUnsettled(s.wants, s.percent, s.helperReady));
                return;
            }
            self->settle();
            self->syncConnection();
        });
    });
}

void FanBoostRuntime::logReadings(const std::string& label) {
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    fanBoostReadAll(fanBoostReadingsRequests(), env.driver, [weak, label](std::vector<std::optional<std::int64_t>> readings) {
        if (auto self = weak.lock()) self->log(label + ": " + fanBoostReadingsText(readings));
    });
}

// ---- the helper coming back

void FanBoostRuntime::helperBecameReady() {
    if (!started || awaitingHelperStart) return;
    // Waiting for the helper to start is worthwhile only if there is something to hand back, a
    // phase to finish or a module that is on.
    const bool matters = policy.owesHandBack || policy.phase != Phase::idle || moduleOn();
    if (!matters || env.driver->registrationStatus() != HelperRegistrationStatus::enabled) {
        update();
        return;
    }
    // Set before the wait, so snapshot reports the helper as not ready and updates in between
    // start nothing that needs it ready.
    awaitingHelperStart = true;
    log("helper back; waiting for it to start");
    std::weak_ptr<FanBoostRuntime> weak = weak_from_this();
    env.driver->waitForStart([weak](bool answered) {
        auto self = weak.lock();
        if (!self || !self->awaitingHelperStart) return;
        // Cleared first, because retryAtHelperBack and its snapshot both test this flag.
        self->awaitingHelperStart = false;
        self->log(std::string("helper ") + (answered ? "started" : "did not answer; asking anyway"));
        self->retryAtHelperBack();
    });
}

void FanBoostRuntime::retryAtHelperBack() {
    // The immediate retry is allowed once per debt. A helper that keeps coming and going then
    // falls back to the timer instead of restarting the hand-back each time.
    if (policy.phase != Phase::unsettled || retriedAtHelperBack || awaitingHelperStart ||
        env.driver->registrationStatus() != HelperRegistrationStatus::enabled) {
        update();
        return;
    }
    retriedAtHelperBack = true;
    ++handBackCheck;  // a pending check or retry timer is void
    log("helper back; retrying the hand-back now");
    const auto s = snapshot();
    dispatch(policy.retryUnsettled(s.wants, s.percent, s.helperReady));
}

// ---- settle points

void FanBoostRuntime::settle() {
    if (!replaySettled) return;
    // While writes are in flight the outcome is unknown, so the replay's completion waits for a
    // later call.
    if (policy.phase == Phase::raising || policy.phase == Phase::handingBack) return;
    auto completion = std::move(replaySettled);
    // Emptied before the call, so a completion that leads back here cannot run twice. It reports
    // true only when no hand-back is owed any more.
    replaySettled = nullptr;
    completion(!policy.owesHandBack);
}

void FanBoostRuntime::syncConnection() {
    if (!started) return;
    const bool on = moduleOn();
    auto h = host.lock();
    // A suspended display session also counts, so a pause does not drop the connection.
    const bool wanted = on && h && (h->isEnabled() || h->suspendedDisplaySessionMode().has_value());
    syncHelperConnection(*env.driver, holdsConnection, wanted, "helper connection held while armed",
                         [this](const std::string& line) { log(line); });
    // The helper is given up only when the module is off, idle and owes nothing; releasing it
    // earlier would take away the means to hand the fans back.
    if (!on && !policy.owesHandBack && policy.phase == Phase::idle && env.driver->isUser()) env.driver->release();
}
