/*
 * Turns a wish, the switch being on and the module released, into helper requests that switch
 * battery Power Nap and wake for network access off or put them back. The policy holds the state
 * and picks the next action; the runtime carries it out and feeds the helper's reply back, until
 * the policy answers none. `phase` lets one request be under way at a time. The restore owed is
 * journaled before an engage is sent and struck off once settled, so it outlives a crash. The
 * event methods do nothing until start() has run.
 */
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleep.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Arming/Shared/AppActivation.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/DiagnosticLog.h"

using Policy = SleepMeansSleepPolicy;

void to_json(nlohmann::json& j, const SleepMeansSleepJournalEntry& entry) { j = {{"since", entry.since.sinceReferenceDate}}; }
// A missing or non-numeric "since" throws here; nothing is filled in for it.
void from_json(const nlohmann::json& j, SleepMeansSleepJournalEntry& entry) { entry.since = Time::Date{j.at("since").get<double>()}; }

// `written` means the wish has been met, `owesRestore` that values may have to be put back. On and
// not written gives engage, even if a restore is owed from an earlier run; off and owed gives
// restore.
Policy::Action Policy::dueAction(bool wanted) const {
    if (wanted) return written ? Action::none : Action::engage;
    return owesRestore ? Action::restore : Action::none;
}

Policy::Action Policy::nextAction(const SleepMeansSleepWorld& world, const std::function<bool()>& helperReady) {
    // A changed wish lifts either kind of hold. This comes before the phase check, so a change
    // made while a request is under way is noticed too.
    if (lastWanted && *lastWanted != world.wanted) heldOff.reset();
    lastWanted = world.wanted;
    if (phase != Phase::idle) return Action::none;
    // Forgets the engage once the wish is off, so that a later wish is not taken for already met.
    if (!world.wanted) written = false;
    const Action due = dueAction(world.wanted);
    if (due == Action::none) return Action::none;
    // A hold stops only its own action: after a failed engage, a restore may still go out.
    if (heldOff && heldOff->action == due) return Action::none;
    if (world.sessionRunning) return Action::none;
    // Asked last, so the helper's status is looked up only when there is something to send.
    if (!helperReady()) return Action::none;
    if (due == Action::engage) {
        // Owed from before the request goes out, because a crash or a lost reply leaves it unknown
        // whether the values changed.
        owesRestore = true;
        phase = Phase::engaging;
    } else {
        phase = Phase::restoring;
    }
    return due;
}

Policy::Action Policy::handleReply(std::optional<HelperSettingResult> r, const SleepMeansSleepWorld& world,
                                   const std::function<bool()>& helperReady) {
    using R = HelperSettingResult;
    // With no request under way, a reply belongs to nothing and is dropped.
    if (phase == Phase::idle) return Action::none;
    if (phase == Phase::engaging) {
        phase = Phase::idle;
        // No reply may be a passing trouble, so a wake, a ready helper or the app becoming active
        // lifts this hold. A refusal is held until the next launch or a change of the wish.
        if (!r) heldOff = HeldOff{Action::engage, Hold::untilRetry};
        else if (*r == R::engaged) written = true;
        else if (*r == R::alreadyAtTarget || *r == R::unsupported) {
            owesRestore = false;
            // Counts as met, so the same engage is not sent again while the wish stays on.
            written = true;
        } else
            heldOff = HeldOff{Action::engage, Hold::untilLaunch};
    } else {
        phase = Phase::idle;
        if (!r) heldOff = HeldOff{Action::restore, Hold::untilRetry};
        else if (settlesRestore(*r)) owesRestore = false;
        else heldOff = HeldOff{Action::restore, Hold::untilLaunch};
    }
    // The wish may have changed meanwhile. Turned off during an engage, the reply `engaged` sets
    // `written`, this call clears it and restore follows at once if no session runs and the helper
    // is ready.
    return nextAction(world, helperReady);
}

void SleepMeansSleepHelper::setBatteryWakeSources(HelperSettingRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) {
    helper()->setBatteryWakeSources(request, std::move(reply));
}

SleepMeansSleepRuntime::Environment SleepMeansSleepRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.journal = RestoreJournal::shared();
    env.driver = std::make_shared<SleepMeansSleepHelper>();
    env.isReleased = live.isReleased(moduleID);
    // The observers hold the runtime weakly, so they do not keep it alive; the runtime keeps their
    // tokens.
    env.observe = [live](std::weak_ptr<SleepMeansSleepRuntime> weak) {
        std::vector<std::shared_ptr<void>> tokens;
        tokens.push_back(live.observeSettings(moduleID, [weak] {
            if (auto self = weak.lock()) self->defaultsChanged();
        }));
        if (auto active = observeAppBecameActive([weak] {
                if (auto self = weak.lock()) self->appBecameActive();
            }))
            tokens.push_back(std::move(active));
        return tokens;
    };
    env.now = live.now;
    env.log = live.log;
    return env;
}

std::shared_ptr<SleepMeansSleepRuntime> SleepMeansSleepRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    // Has to be owned by a shared_ptr, since start and apply take weak_from_this().
    return std::shared_ptr<SleepMeansSleepRuntime>(new SleepMeansSleepRuntime(std::move(host), std::move(environment)));
}

SleepMeansSleepRuntime::SleepMeansSleepRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void SleepMeansSleepRuntime::write(const std::string& line) const {
    if (env.log) env.log(line);
}

bool SleepMeansSleepRuntime::switchOn() const { return env.defaults->value(enabledKey); }
bool SleepMeansSleepRuntime::wanted() const { return switchOn() && env.isReleased(); }

SleepMeansSleepWorld SleepMeansSleepRuntime::world() const {
    auto h = host.lock();
    // A suspended display session counts as running, so the settings are left alone then too. A
    // host that is gone counts as no session.
    return {wanted(), h && (h->isEnabled() || h->suspendedDisplaySessionMode().has_value())};
}

bool SleepMeansSleepRuntime::helperReady() const { return env.driver->registrationStatus() == HelperRegistrationStatus::enabled; }

void SleepMeansSleepRuntime::start(bool) {
    if (started) return;
    started = true;
    const bool owes = env.journal->contains(moduleID);
    // The debt comes from the journal and `written` from the preferences. Holds are not stored,
    // which is what ends an untilLaunch hold at a new launch.
    policy = {Policy::Phase::idle, owes, env.defaults->value(writtenKey), std::nullopt, std::nullopt};
    lastSwitch = wanted();
    if (lastSwitch) env.driver->require(moduleID);
    std::weak_ptr<SleepMeansSleepRuntime> weak = weak_from_this();
    if (env.observe) observers = env.observe(weak);
    // Registered before the replay below, which needs a restorer to hand the entry to.
    registerOwnedRestorer<SleepMeansSleepJournalEntry>(
        *env.journal, moduleID, weak, [](SleepMeansSleepRuntime& self, const SleepMeansSleepJournalEntry& entry, RestoreJournal::Completion done) {
            self.restoreFromJournal(entry, std::move(done));
        });
    if (env.journal->hasSnapshot()) env.journal->replay(moduleID);
    evaluate();
}

void SleepMeansSleepRuntime::evaluate() {
    if (!started) return;
    const bool on = switchOn();
    if ((!on && policy.phase == Policy::Phase::idle && !policy.owesRestore) ||
        (on && !env.isReleased() && !policy.owesRestore && policy.phase == Policy::Phase::idle)) {
        releaseHelperIfUnneeded();
        return;
    }
    apply(policy.nextAction(world(), [this] { return helperReady(); }));
}

void SleepMeansSleepRuntime::apply(Policy::Action action) {
    // Weak, so a reply that arrives after the runtime is gone is ignored.
    std::weak_ptr<SleepMeansSleepRuntime> weak = weak_from_this();
    auto reply = [weak](std::optional<HelperSettingResult> r) {
        if (auto self = weak.lock()) self->replyArrived(r);
    };
    switch (action) {
    case Policy::Action::none:
        syncWrittenFlag();
        settleReplay();
        releaseHelperIfUnneeded();
        return;
    case Policy::Action::engage:
        // Without a record a crash would lose the restore, so nothing is sent if it cannot be
        // written.
        if (!env.journal->record(moduleID, SleepMeansSleepJournalEntry{env.now()})) {
            write("sleep means sleep: could not record the restore owed; not changing anything");
            // An earlier record may still stand, so the debt is read back from the journal. The
            // rest undoes what nextAction set and holds engage off, or each evaluation would try
            // again.
            const bool owes = env.journal->contains(moduleID);
            if (policy.phase == Policy::Phase::engaging) {
                policy.phase = Policy::Phase::idle;
                policy.owesRestore = owes;
                policy.heldOff = Policy::HeldOff{Policy::Action::engage, Policy::Hold::untilLaunch};
            }
            apply(Policy::Action::none);
            return;
        }
        // Saved before the request: after a crash the next start finds the debt with `written`
        // false, and engages again or restores, depending on the wish.
        syncWrittenFlag();
        write("sleep means sleep: battery Power Nap and wake for network access off");
        env.driver->setBatteryWakeSources(HelperSettingRequest::engage, reply);
        return;
    case Policy::Action::restore:
        syncWrittenFlag();
        write("sleep means sleep: putting the battery Power Nap and wake for network access values back");
        env.driver->setBatteryWakeSources(HelperSettingRequest::restore, reply);
        return;
    }
}

void SleepMeansSleepRuntime::replyArrived(std::optional<HelperSettingResult> r) {
    write("sleep means sleep: helper replied " + (r ? std::string(caseName(*r)) : std::string("nothing")));
    apply(policy.handleReply(r, world(), [this] { return helperReady(); }));
}

void SleepMeansSleepRuntime::syncWrittenFlag() {
    // The record goes only once nothing is owed. Both stores are touched only where they differ
    // from the policy.
    if (!policy.owesRestore && env.journal->contains(moduleID)) env.journal->remove(moduleID);
    if (env.defaults->value(writtenKey) != policy.written) env.defaults->set(writtenKey, policy.written);
}

void SleepMeansSleepRuntime::settleReplay() {
    // While a request is under way the outcome is open, so the journal's completion waits for the
    // reply.
    if (!replaySettled || policy.phase != Policy::Phase::idle) return;
    auto done = std::move(replaySettled);
    // Emptied before the call, so the completion runs once even if it leads back here; a
    // moved-from function is not sure to be empty.
    replaySettled = nullptr;
    done(!policy.owesRestore);
}

void SleepMeansSleepRuntime::releaseHelperIfUnneeded() {
    if (wanted()) return;
    // The helper is kept while a restore is owed or a request is under way, even with the switch
    // off, because it has to do that work.
    if (!policy.owesRestore && policy.phase == Policy::Phase::idle && env.driver->isUser(moduleID)) env.driver->release(moduleID);
}

void SleepMeansSleepRuntime::liftRetryHold() {
    if (policy.heldOff && policy.heldOff->hold == Policy::Hold::untilRetry) policy.heldOff.reset();
}

// Answers from the present state without changing it, unlike nextAction, which updates holds and
// phase.
bool SleepMeansSleepRuntime::needsHelper() const {
    if (!started) return false;
    const bool on = switchOn();
    if (!on && policy.phase == Policy::Phase::idle && !policy.owesRestore) return false;
    if (on && !env.isReleased() && !policy.owesRestore && policy.phase == Policy::Phase::idle) return false;
    if (policy.phase != Policy::Phase::idle) return true;
    const bool w = wanted();
    const auto due = policy.dueAction(w);
    if (due == Policy::Action::none) return false;
    // A held-off action needs no helper while the wish is the one last decided on. If the wish has
    // changed, the next decision lifts the hold, so the helper counts as needed.
    return !(policy.heldOff && policy.heldOff->action == due && policy.lastWanted && *policy.lastWanted == w);
}

void SleepMeansSleepRuntime::didWake(bool full) {
    if (!full || !started) return;
    liftRetryHold();
    evaluate();
}

void SleepMeansSleepRuntime::helperBecameReady() {
    if (!started) return;
    liftRetryHold();
    evaluate();
}

void SleepMeansSleepRuntime::defaultsChanged() {
    if (!started) return;
    const bool current = wanted();
    // Only a real change of the wish goes further, so repeated notices neither log nor ask for the
    // helper again.
    if (current == lastSwitch) return;
    lastSwitch = current;
    write(std::string("sleep means sleep: turned ") + (current ? "on" : "off"));
    if (current) env.driver->require(moduleID);
    evaluate();
}

void SleepMeansSleepRuntime::appBecameActive() {
    if (!started) return;
    liftRetryHold();
    evaluate();
}

void SleepMeansSleepRuntime::restoreFromJournal(const SleepMeansSleepJournalEntry&, std::function<void(bool)> completion) {
    // Stored before evaluate, which can settle it on the way when there is nothing to send.
    replaySettled = std::move(completion);
    evaluate();
    if (policy.phase == Policy::Phase::idle && policy.owesRestore)
        write(std::string("sleep means sleep: values from the last run kept (") + (wanted() ? "still on" : "restore waits") + ")");
    // Covers the early return in evaluate, which does not settle. If it is settled already or a
    // request is under way, this does nothing.
    settleReplay();
}
