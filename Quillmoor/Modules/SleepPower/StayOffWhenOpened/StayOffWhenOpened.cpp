/*
 * Keeps the Mac's boot preference in line with the user's switches by sending requests to the
 * privileged helper, and undoes the change once it is no longer wanted. The policy decides from
 * the wish, the stored record and its phase (idle, sending or held off); the runtime carries the
 * decision out and feeds the helper's reply back into the policy. The record goes into the restore
 * journal before the helper is asked, so a change that may have happened can be undone after a
 * restart. One request is in flight at a time, and a failed restore is tried again on a timer and
 * on events such as a lid opening.
 */
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Arming/Shared/AppActivation.h"
#include "Quillmoor/Arming/Shared/StoredNumbers.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

using Policy = StayOffWhenOpenedPolicy;
using Request = BootPreferenceRequest;

// The applied value is written only when there is one; its absence means that no change of ours is
// known to be in effect.
void to_json(nlohmann::json& j, const StayOffWhenOpenedRecord& record) {
    j = {{"requested", record.requested}, {"confirmed", record.confirmed}};
    if (record.applied) j["applied"] = *record.applied;
}

// The requested and confirmed fields are required, and at() throws without them. A missing or null
// applied value reads as none.
void from_json(const nlohmann::json& j, StayOffWhenOpenedRecord& record) {
    record.requested = storedNumber<int>(j.at("requested"), "requested");
    record.confirmed = j.at("confirmed").get<bool>();
    record.applied = j.contains("applied") && !j["applied"].is_null() ? std::optional<int>(storedNumber<int>(j["applied"], "applied")) : std::nullopt;
}

const char* caseName(BootPreferenceRequest request) {
    switch (request) {
    case Request::preventLidAndPower: return "preventLidAndPower";
    case Request::preventLidOnly: return "preventLidOnly";
    case Request::restore: return "restore";
    case Request::restoreAppliedLidAndPower: return "restoreAppliedLidAndPower";
    case Request::restoreAppliedLidOnly: return "restoreAppliedLidOnly";
    }
    return "restore";
}

namespace {
bool isPrevent(Request r) { return r == Request::preventLidAndPower || r == Request::preventLidOnly; }
}  // namespace

// Compares the wish with the record and moves to sending when a request is due. While the helper
// is not ready it changes nothing, so a later call can make the same decision.
std::optional<Request> Policy::decideFromWish(const StayOffWhenOpenedWorld& world, const std::function<bool()>& helperReady) {
    if (world.wanted) {
        const int wantedRaw = world.lidOnly() ? 2 : 1;
        // Only a confirmed record of the same variant settles the wish; an unconfirmed one, such
        // as after a quit before the reply, is asked for again.
        if (record && record->confirmed && record->requested == wantedRaw) return std::nullopt;
        if (!helperReady()) return std::nullopt;
        // Keeps what was last applied until the new request is answered. Going from lid and power
        // to lid only turns {1, confirmed, applied 1} into {2, unconfirmed, applied 1}, so a later
        // restore still names the variant that took effect.
        const bool keep = record && record->applied && (*record->applied == 1 || *record->applied == 2);
        record = StayOffWhenOpenedRecord{wantedRaw, false, keep ? record->applied : std::nullopt};
        phase = {PhaseKind::sending, world.preventRequest()};
        return world.preventRequest();
    }
    if (!record) return std::nullopt;
    if (!helperReady()) return std::nullopt;
    // With a known applied variant the restore names it; otherwise the plain restore is sent.
    const Request request = record->applied == 1   ? Request::restoreAppliedLidAndPower
                            : record->applied == 2 ? Request::restoreAppliedLidOnly
                                                   : Request::restore;
    phase = {PhaseKind::sending, request};
    return request;
}

// Nothing is decided while a reply is due, because handleReply looks at the wish again. A hold
// with a request marks a failed prevent and lasts while that same request is wanted; a hold
// without one marks a failed restore and lasts while the module is not wanted.
std::optional<Request> Policy::decide(const StayOffWhenOpenedWorld& world, const std::function<bool()>& helperReady) {
    if (phase.kind == PhaseKind::sending) return std::nullopt;
    if (phase.kind == PhaseKind::heldOff) {
        if (phase.request && world.wanted && *phase.request == world.preventRequest()) return std::nullopt;
        if (!phase.request && !world.wanted) return std::nullopt;
        phase = {};
    }
    return decideFromWish(world, helperReady);
}

// Settles the request in flight and may return the next one, since the wish can have changed
// meanwhile. An absent result means that no reply came, and it takes the failure path.
std::optional<Request> Policy::handleReply(std::optional<HelperSettingResult> r, const StayOffWhenOpenedWorld& world,
                                           const std::function<bool()>& helperReady) {
    using R = HelperSettingResult;
    // A reply that arrives while nothing is being sent is ignored.
    if (phase.kind != PhaseKind::sending || !phase.request) return std::nullopt;
    const Request sent = *phase.request;
    if (isPrevent(sent)) {
        const int p = int(sent);
        if (r == R::engaged) {
            // The helper changed the preference, so the variant is noted as applied and a later
            // restore can name it.
            record = StayOffWhenOpenedRecord{p, true, p};
        } else if (r == R::alreadyAtTarget || r == R::restored) {
            // The wish is met, but not by a change of this request, so no applied value is kept
            // and a later restore is the plain one.
            record = StayOffWhenOpenedRecord{p, true, std::nullopt};
        } else {
            phase = {PhaseKind::heldOff, sent};
            // Asking again for what just failed would loop. Only when the wish has moved on to
            // another variant, or to off, is the hold dropped and a new decision made.
            if (world.wanted && sent == world.preventRequest()) return std::nullopt;
        }
        phase = {};
        return decideFromWish(world, helperReady);
    }
    if (r && settlesRestore(*r)) {
        // Nothing is owed any more. If the module was turned on during the restore, the decision
        // below sends a fresh prevent request.
        record.reset();
        phase = {};
        return decideFromWish(world, helperReady);
    }
    if (record && record->requested >= 1 && record->requested <= 5) {
        // After a failed restore the state of the preference is uncertain. With the record
        // unconfirmed, turning the module on again sends a request and does not count the old
        // confirmation as settled.
        record->confirmed = false;
        if (!(record->applied == 1 || record->applied == 2)) record->applied.reset();
    }
    phase = {PhaseKind::heldOff, std::nullopt};
    if (!world.wanted) return std::nullopt;
    // The module is wanted again, so the failed restore no longer matters and no hold is kept.
    phase = {};
    return decideFromWish(world, helperReady);
}

void StayOffWhenOpenedHelper::setBootPreference(BootPreferenceRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) {
    helper()->setBootPreference(request, std::move(reply));
}

StayOffWhenOpenedRuntime::Environment StayOffWhenOpenedRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(moduleID);
    env.isSupportedOS = [] { return Foundation::isOperatingSystemAtLeastVersion({15, 0, 0}); };
    env.isPluggedInHoldOn = [host] {
        const auto h = host.lock();
        if (!h) return false;
        // The hold counts only when it is both switched on and released; without a host it is off.
        const auto hold = h->selfArm()->switchHold();
        return hold.on && hold.released;
    };
    env.driver = std::make_shared<StayOffWhenOpenedHelper>();
    env.journal = RestoreJournal::shared();
    env.log = live.log;
    env.after = live.after;
    // The callbacks hold the runtime weakly, because the runtime keeps the tokens: strong
    // references would keep both alive forever.
    env.observe = [live, host](std::weak_ptr<StayOffWhenOpenedRuntime> weak) {
        const auto h = host.lock();
        std::vector<std::shared_ptr<void>> tokens;
        tokens.push_back(live.observeSettings(
            moduleID,
            [weak] {
                if (auto self = weak.lock()) self->switchesChanged();
            },
            h ? h->selfArm()->switchHoldKeys() : std::vector<std::string>{}));
        if (auto active = observeAppBecameActive([weak] {
                if (auto self = weak.lock()) self->appBecameActive();
            }))
            tokens.push_back(std::move(active));
        return tokens;
    };
    return env;
}

// The runtime must be owned by a shared_ptr, since its callbacks are built from weak_from_this.
std::shared_ptr<StayOffWhenOpenedRuntime> StayOffWhenOpenedRuntime::make(Environment environment) {
    return std::shared_ptr<StayOffWhenOpenedRuntime>(new StayOffWhenOpenedRuntime(std::move(environment)));
}

StayOffWhenOpenedRuntime::StayOffWhenOpenedRuntime(Environment environment) : env(std::move(environment)) {}

void StayOffWhenOpenedRuntime::write(const std::string& line) const {
    if (env.log) env.log(line);
}

// A module that is not released, or a system before macOS 15, counts as not wanted, so a record
// left from earlier leads to a restore and not to a new change.
StayOffWhenOpenedWorld StayOffWhenOpenedRuntime::world() const {
    StayOffWhenOpenedWorld w;
    w.wanted = env.defaults->value(enabledKey) && env.isReleased() && env.isSupportedOS();
    w.alwaysOn = env.isPluggedInHoldOn();
    w.lidOnlySetting = env.defaults->value(lidOnlyKey);
    return w;
}

std::vector<bool> StayOffWhenOpenedRuntime::switches() const {
    return {env.defaults->value(enabledKey) && env.isReleased(), env.isPluggedInHoldOn(),
            env.defaults->value(lidOnlyKey)};
}

bool StayOffWhenOpenedRuntime::helperReady() const { return env.driver->registrationStatus() == HelperRegistrationStatus::enabled; }

// True while a request is in flight or a timed restore retry is pending. A failed prevent does not
// count, because it waits for the user's wish to change.
bool StayOffWhenOpenedRuntime::usesPrivilegedHelper() const {
    if (!started) return false;
    if (policy.phase.kind == Policy::PhaseKind::sending) return true;
    if (policy.phase.kind == Policy::PhaseKind::heldOff && !policy.phase.request) return restoreRetryPending;
    return false;
}

void StayOffWhenOpenedRuntime::start(bool) {
    if (started) return;
    const auto stored = storedRecord();
    // An unreleased module still starts when a record exists, because the change on record has to
    // be undone.
    if (!env.isReleased() && !stored) return;
    started = true;
    policy = {{}, stored};
    if (stored)
        write("stay off when opened: a boot preference change of Quillmoor's is on record (kept while the module is on; this runtime "
              "restores it, not the journal)");
    lastSwitches = switches();
    // Observers come after the first snapshot of the switches, so a notification that changes none
    // of them is recognised as such.
    if (env.observe) observers = env.observe(weak_from_this());
    evaluate();
}

// The need for the helper is registered before the decision asks whether it is ready. The waiting
// note and the release come last, because they depend on the phase and record that the request
// leaves behind.
void StayOffWhenOpenedRuntime::evaluate() {
    const auto w = world();
    if ((w.wanted || policy.record) && !required) {
        env.driver->require(moduleID);
        required = true;
        releaseChecked = false;
    }
    send(policy.decide(w, [this] { return helperReady(); }), w);
    noteRestoreWaiting(w);
    releaseHelperIfUnneeded(w);
}

void StayOffWhenOpenedRuntime::send(std::optional<BootPreferenceRequest> request, const StayOffWhenOpenedWorld& w) {
    if (!request) return;
    // The record must be stored before the helper is asked; otherwise a quit in between would
    // leave a changed preference with nothing to say that it must be restored.
    if (writeRecord()) {
        write(std::string("stay off when opened: asking for ") + caseName(*request));
        std::weak_ptr<StayOffWhenOpenedRuntime> weak = weak_from_this();
        env.driver->setBootPreference(*request, [weak](std::optional<HelperSettingResult> r) {
            if (auto self = weak.lock()) self->replyArrived(r);
        });
        return;
    }
    write("stay off when opened: could not write the restore record; not changing the boot preference");
    // A failed write is handled like a missing reply. The wish is the same one the request was
    // made from, so the policy holds off and returns no further request, which ends the recursion.
    send(policy.handleReply(std::nullopt, w, [this] { return helperReady(); }), w);
}

bool StayOffWhenOpenedRuntime::writeRecord() {
    if (!policy.record) {
        env.journal->remove(moduleID);
        return true;
    }
    // An unchanged record is not written again and counts as success.
    if (storedRecord() == policy.record) return true;
    return env.journal->record(moduleID, *policy.record);
}

std::optional<StayOffWhenOpenedRecord> StayOffWhenOpenedRuntime::storedRecord() const {
    return env.journal->storedValue<StayOffWhenOpenedRecord>(moduleID);
}

void StayOffWhenOpenedRuntime::replyArrived(std::optional<HelperSettingResult> r) {
    write("stay off when opened: " + (r ? "helper replied " + std::string(caseName(*r)) : std::string("no reply from the helper")));
    // Read anew, because the switches may have changed while the request was in flight.
    const auto w = world();
    if ((w.wanted || policy.record) && !required) {
        env.driver->require(moduleID);
        required = true;
        releaseChecked = false;
    }
    send(policy.handleReply(r, w, [this] { return helperReady(); }), w);
    // send writes the record only when there is a next request, so without this the confirmation
    // or the settled restore would not reach the journal.
    writeRecord();
    noteRestoreWaiting(w);
    releaseHelperIfUnneeded(w);
    // The count starts over unless a restore is still owed, so a later restore gets the full
    // series of delays.
    if (!(policy.record && !w.wanted)) restoreRetries = 0;
    scheduleRestoreRetry();
}

// Acts only on a failed restore. The six delays add up to 1125 seconds, a little under 19 minutes;
// after that no timer is set and the events named in the log line take over.
void StayOffWhenOpenedRuntime::scheduleRestoreRetry() {
    if (policy.phase.kind != Policy::PhaseKind::heldOff || policy.phase.request) return;
    static const double delays[] = {15, 30, 60, 120, 300, 600};
    if (restoreRetries < 6) {
        const double delay = delays[restoreRetries];
        ++restoreRetries;
        // Each new timer makes the older ones stale, so an event that leads to another failed
        // attempt does not leave two timers running retries.
        const int generation = ++retryGeneration;
        restoreRetryPending = true;
        write("stay off when opened: restore not settled; asking again in " + std::to_string(int(delay)) + " s");
        std::weak_ptr<StayOffWhenOpenedRuntime> weak = weak_from_this();
        env.after(delay, [weak, generation] {
            if (auto self = weak.lock()) self->retryFired(generation);
        });
    } else {
        write("stay off when opened: restore still not settled; asked again on lid open, wake, app activation or the next launch");
    }
}

void StayOffWhenOpenedRuntime::retryFired(int generation) {
    if (retryGeneration != generation) return;
    restoreRetryPending = false;
    // Without lifting the hold first, the decision would return nothing while the module is
    // unwanted.
    liftRestoreHold();
    evaluate();
}

// Leaves a failed prevent on hold; that one ends only when the wish changes.
void StayOffWhenOpenedRuntime::liftRestoreHold() {
    if (policy.phase.kind == Policy::PhaseKind::heldOff && !policy.phase.request) policy.phase = {};
}

void StayOffWhenOpenedRuntime::noteRestoreWaiting(const StayOffWhenOpenedWorld& w) {
    // Idle with a record and no wish means that a restore was due but the helper was not ready.
    // The line is logged once and can appear again only after a request has been sent.
    if (!w.wanted && policy.record && policy.phase.kind == Policy::PhaseKind::idle) {
        if (!loggedRestoreWaiting) {
            loggedRestoreWaiting = true;
            write("stay off when opened: a restore is owed, waiting for the helper (Login Items approval or its re-registration)");
        }
        return;
    }
    if (policy.phase.kind == Policy::PhaseKind::sending) loggedRestoreWaiting = false;
}

void StayOffWhenOpenedRuntime::releaseHelperIfUnneeded(const StayOffWhenOpenedWorld& w) {
    if (w.wanted || policy.record || policy.phase.kind == Policy::PhaseKind::sending) return;
    // The driver is asked once even if this run never required the helper, which also drops a use
    // left registered from before; after that the check is skipped until the helper is required
    // again.
    if (!required && releaseChecked) return;
    releaseChecked = true;
    required = false;
    if (env.driver->isUser(moduleID)) env.driver->release(moduleID);
}

void StayOffWhenOpenedRuntime::switchesChanged() {
    if (!started) return;
    const auto now = switches();
    // Notifications that leave all three switches as they were are dropped, so they cause no new
    // decision.
    if (lastSwitches && *lastSwitches == now) return;
    lastSwitches = now;
    evaluate();
}

// Opening the lid gives a failed restore another try. The retry count is not reset, so once the
// six timed tries are used up each such event brings one attempt.
void StayOffWhenOpenedRuntime::lidChanged(bool closed, bool, bool) {
    if (!started || closed) return;
    liftRestoreHold();
    evaluate();
}

// A wake that is not full is ignored; the restore waits for a full one.
void StayOffWhenOpenedRuntime::didWake(bool full) {
    if (!started || !full) return;
    liftRestoreHold();
    evaluate();
}

void StayOffWhenOpenedRuntime::helperBecameReady() {
    if (!started) return;
    liftRestoreHold();
    evaluate();
}

void StayOffWhenOpenedRuntime::appBecameActive() {
    liftRestoreHold();
    evaluate();
}
