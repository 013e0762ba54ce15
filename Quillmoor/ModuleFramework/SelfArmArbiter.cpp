/*
 * Decides for each event which owners may arm, join or leave a session, and keeps the state those
 * decisions rest on. `decide` builds an ordered candidate list and hands each owner to
 * `switchRule` or `ownerRule`. A join changes the state at once, but an arm is only a request: the
 * caller reports its outcome to `armed`, which records the owner and lets others join. Conditions
 * come in through `recordCondition` and go out through `conditionEnded`; `sessionEnded` clears the
 * membership and pauses the owners whose conditions still hold. The switch holder's ownership
 * lives in `alwaysOn`, apart from `members`, and `sessionMembers` merges the two.
 */
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"

#include "QuillmoorTokens/Localize.h"

#include <algorithm>
#include <utility>

// The rank does not affect the order here: `decide` keeps "custom." owners out of its ranked list
// and takes them from `conditions` instead.
SelfArmTrigger SelfArmArbiter::userModuleTrigger() {
    return {.traits = {.needsLidOpen = true, .notifiesWhenArmed = true, .ownRequestOnly = false, .mayArmOnBattery = true},
            .rank = 0,
            .ending = SelfArmEnding::byItem};
}

std::optional<SelfArmTrigger> SelfArmArbiter::trigger(const SelfArmOwner& owner) const {
    // The lookup comes first, so a trigger declared under a "custom." identifier wins over the
    // shared one.
    if (auto found = triggers.find(owner.rawValue); found != triggers.end()) return found->second;
    // Only a user-written module gets the shared trigger: a built-in module
    // that forgot its own must not arm where no built-in trigger may.
    if (owner.isCustom()) return userModuleTrigger();
    return std::nullopt;
}

ArmEndReason SelfArmArbiter::endReason(const SelfArmOwner& owner, const std::optional<std::string>& item) const {
    const auto declared = trigger(owner);
    // An owner without a trigger is treated as `byItem`, so it still gets a reason.
    switch (declared ? declared->ending : SelfArmEnding::byItem) {
    case SelfArmEnding::disarmed: return ArmEndReason::of(ArmEndReason::Case::disarmed);
    case SelfArmEnding::connectionsEnded: return ArmEndReason::of(ArmEndReason::Case::connectionsEnded);
    case SelfArmEnding::sleepUntilReset: return ArmEndReason::of(ArmEndReason::Case::sleepUntilReset);
    case SelfArmEnding::byItem: break;
    }
    // An empty item counts as no item and gives the generic text.
    if (item && !item->empty()) return ArmEndReason::selfArmEnded(owner.rawValue, *item);
    return ArmEndReason::module(owner.rawValue, Quill::localize("Trigger ended"));
}

// `alwaysOn` is a single state, so the rules count on at most one trigger being declared
// `heldBySwitch`; the first one found is returned.
std::optional<SelfArmOwner> SelfArmArbiter::switchHolder() const {
    for (const auto& [id, declared] : triggers) {
        if (declared.traits.heldBySwitch) return SelfArmOwner{id};
    }
    return std::nullopt;
}

bool SelfArmArbiter::isSwitchHolder(const SelfArmOwner& owner) const {
    const auto declared = trigger(owner);
    return declared && declared->traits.heldBySwitch;
}

bool SelfArmArbiter::heldAgainstArmingControl() const {
    for (const auto& owner : members) {
        if (const auto declared = trigger(owner); declared && declared->keepsArmedAgainstArmingControl) return true;
    }
    return false;
}

std::vector<SelfArmNotice> SelfArmArbiter::unpluggedNotices(const std::set<SelfArmOwner>& owners) const {
    std::vector<SelfArmNotice> notices;
    for (const auto& owner : owners) {
        if (const auto declared = trigger(owner); declared && declared->unpluggedNotice) notices.push_back(*declared->unpluggedNotice);
    }
    return notices;
}

std::string triggerPauseRawValue(TriggerPause pause) {
    return pause == TriggerPause::untilConditionEnds ? "untilConditionEnds" : "untilPlugIn";
}

std::string SelfArmEvent::logName() const {
    switch (kind) {
    case Case::turnedOn: return "turnedOn";
    case Case::requested: return "requested";
    case Case::launch: return "launch";
    case Case::pluggedIn: return "pluggedIn";
    case Case::wake: return "wake";
    case Case::recharged: return "recharged";
    case Case::lidOpened: return "lidOpened";
    case Case::sessionArmed: return "sessionArmed";
    }
    return "launch";
}

std::string selfArmSkipRawValue(SelfArmSkip skip) {
    switch (skip) {
    case SelfArmSkip::paused: return "paused";
    case SelfArmSkip::onBattery: return "onBattery";
    case SelfArmSkip::lowBattery: return "lowBattery";
    case SelfArmSkip::sessionActive: return "sessionActive";
    case SelfArmSkip::lidClosed: return "lidClosed";
    case SelfArmSkip::lidUnreadable: return "lidUnreadable";
    case SelfArmSkip::kernelRestorePending: return "kernelRestorePending";
    case SelfArmSkip::thermal: return "thermal";
    case SelfArmSkip::armFailed: return "armFailed";
    }
    return "paused";
}

std::vector<SelfArmAction> SelfArmArbiter::decide(const SelfArmEvent& event, const SelfArmWorld& world) {
    const auto holder = switchHolder();
    std::vector<SelfArmOwner> candidates;
    if (event.kind == SelfArmEvent::Case::requested) {
        // On a request the holder can at most join: `switchRule` ignores this event unless a
        // session with members is active, and so never arms from it.
        if (holder) candidates.push_back(*holder);
        if (!isSwitchHolder(event.owner)) candidates.push_back(event.owner);
    } else {
        // These pauses are lifted before the rules run, so the same plug-in event can already arm
        // the owner. A pause `untilConditionEnds` survives it.
        if (event.kind == SelfArmEvent::Case::pluggedIn) {
            for (auto& [owner, condition] : conditions) {
                if (condition.pause == TriggerPause::untilPlugIn) condition.pause.reset();
            }
        }
        // The owner held by its switch, then the other declared triggers by
        // rank, then the user modules in plain string order (the order of
        // `conditions`).
        if (holder) candidates.push_back(*holder);
        std::vector<std::pair<int, SelfArmOwner>> ranked;
        for (const auto& [id, declared] : triggers) {
            SelfArmOwner owner{id};
            if (!declared.traits.heldBySwitch && !owner.isCustom()) ranked.emplace_back(declared.rank, std::move(owner));
        }
        // Stable, so owners of equal rank keep the order in which `triggers` lists them. Order
        // matters because the first arm stops the loop below.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [rank, owner] : ranked) candidates.push_back(std::move(owner));
        for (const auto& [owner, condition] : conditions) {
            if (owner.isCustom()) candidates.push_back(owner);
        }
    }

    std::vector<SelfArmAction> actions;
    // Owners behind the one that arms are neither tried nor reported as skipped. They get their
    // chance in the `sessionArmed` pass that `armed` runs.
    for (const auto& owner : candidates) {
        auto action = owner == holder ? switchRule(owner, event, world) : ownerRule(owner, event, world);
        if (!action) continue;
        actions.push_back(*action);
        if (action->kind == SelfArmAction::Case::arm) break;  // at most one arm per decision
    }
    return actions;
}

std::optional<SelfArmAction> SelfArmArbiter::switchRule(const SelfArmOwner& holder, const SelfArmEvent& e,
                                                        const SelfArmWorld& w) {
    using C = SelfArmEvent::Case;
    if (alwaysOn.ownsSession) return std::nullopt;
    // A session can be joined only if other self-arming owners are in it. An active session
    // without members blocks the holder as `sessionActive` instead.
    const bool joinable = w.sessionActive && !members.empty();
    const bool ownTurnOn = e.kind == C::turnedOn && e.owner == holder;
    const bool worldEvent = ownTurnOn || e.kind == C::launch || e.kind == C::pluggedIn ||
                            e.kind == C::wake || e.kind == C::recharged;
    if (!worldEvent && !joinable) return std::nullopt;
    // Runs before the module check, so the pause is cleared even while the module is off. A wake
    // or a recharge does not clear it.
    if (ownTurnOn || e.kind == C::launch || e.kind == C::pluggedIn) {
        alwaysOn.paused = false;
        alwaysOn.resumesAfterRecharge = false;
    }
    if (!w.alwaysOnModuleOn) return std::nullopt;

    // The first match wins and is the only reason reported: on battery with a thermal block, the
    // result is `onBattery`.
    std::optional<SelfArmSkip> blocker;
    if (alwaysOn.paused) blocker = SelfArmSkip::paused;
    else if (w.onBattery) blocker = SelfArmSkip::onBattery;
    else if (w.sessionActive && !joinable) blocker = SelfArmSkip::sessionActive;
    else if (w.kernelRestorePending) blocker = SelfArmSkip::kernelRestorePending;
    else if (w.thermalBlocked) blocker = SelfArmSkip::thermal;

    if (!blocker) {
        if (joinable) {
            // A join takes ownership here, since no `armed` call is needed to confirm it.
            alwaysOn.ownsSession = true;
            return SelfArmAction::join(holder);
        }
        // The controller takes ownership when it carries the arm out.
        return SelfArmAction::arm(holder);
    }
    // Other events got this far only because the session could be joined; a blocked join is
    // dropped without a report.
    if (worldEvent) return SelfArmAction::skipped(holder, *blocker);
    return std::nullopt;
}

std::optional<SelfArmAction> SelfArmArbiter::ownerRule(const SelfArmOwner& o, const SelfArmEvent& e,
                                                       const SelfArmWorld& w) {
    // The pass after a successful arm may only add joins. It reports no skips and never arms, so
    // one arm cannot set off another.
    const bool quiet = e.kind == SelfArmEvent::Case::sessionArmed;
    auto skip = [&](SelfArmSkip reason) -> std::optional<SelfArmAction> {
        if (quiet) return std::nullopt;
        return SelfArmAction::skipped(o, reason);
    };
    auto found = conditions.find(o);
    // A condition must have been recorded before the event, or the owner is passed over without a
    // skip.
    if (found == conditions.end() || !found->second.holds) return std::nullopt;
    if (members.count(o)) return std::nullopt;
    const auto declared = trigger(o);
    if (!declared) return std::nullopt;
    const auto& traits = declared->traits;
    if (traits.ownRequestOnly && !(e.kind == SelfArmEvent::Case::requested && e.owner == o)) return std::nullopt;
    if (found->second.pause) return skip(SelfArmSkip::paused);
    // The order picks the reason: an owner that may arm on battery gets `lowBattery` when both
    // `batteryLow` and `pluggedInOnly` are set.
    if (w.onBattery) {
        if (!traits.mayArmOnBattery) return skip(SelfArmSkip::onBattery);
        if (w.batteryLow) return skip(SelfArmSkip::lowBattery);
        if (w.pluggedInOnly) return skip(SelfArmSkip::onBattery);
    }
    if (w.sessionActive) {
        // `sessionMembers` counts the holder too, so a session held by the switch alone can be
        // joined. Joining bypasses the lid, kernel and thermal checks below, which apply only to
        // starting a session.
        if (!sessionMembers().empty()) {
            members.insert(o);
            return SelfArmAction::join(o);
        }
        return skip(SelfArmSkip::sessionActive);
    }
    if (quiet) return std::nullopt;
    if (traits.needsLidOpen) {
        // No reading blocks the arm just as a closed lid does, but under its own reason.
        if (!w.lidOpen) return skip(SelfArmSkip::lidUnreadable);
        if (!*w.lidOpen) return skip(SelfArmSkip::lidClosed);
    }
    if (w.kernelRestorePending) return skip(SelfArmSkip::kernelRestorePending);
    if (w.thermalBlocked) return skip(SelfArmSkip::thermal);
    return SelfArmAction::arm(o);
}

void SelfArmArbiter::recordCondition(const SelfArmOwner& owner, const std::optional<std::string>& item,
                                     const std::optional<std::string>& armedText) {
    // The holder's state is kept in `alwaysOn`, so it gets no entry in `conditions`.
    if (isSwitchHolder(owner)) return;
    auto& condition = conditions[owner];
    // Only a condition that starts anew drops its pause. Reporting one that already holds updates
    // its texts and keeps the pause, so repeated reports cannot re-arm a session that has ended.
    if (!condition.holds) condition.pause.reset();
    condition.holds = true;
    condition.item = item;
    condition.armedText = armedText;
}

std::vector<SelfArmAction> SelfArmArbiter::armed(const SelfArmOwner& owner, bool succeeded,
                                                 const SelfArmWorld& world) {
    if (!succeeded) {
        if (isSwitchHolder(owner)) alwaysOn.ownsSession = false;
        else members.erase(owner);
        return {SelfArmAction::skipped(owner, SelfArmSkip::armFailed)};
    }
    if (isSwitchHolder(owner)) alwaysOn.ownsSession = true;
    else members.insert(owner);
    std::vector<SelfArmAction> actions;
    if (const auto declared = trigger(owner); declared && declared->traits.notifiesWhenArmed) actions.push_back(SelfArmAction::notify(owner));
    SelfArmWorld armedWorld = world;
    // The given snapshot may still show no session. Without this flag, `ownerRule` would return
    // nothing in the quiet pass instead of joining. For example, if A arms and notifies while B's
    // condition holds, the result is notify A, then join B.
    armedWorld.sessionActive = true;
    for (auto& action : decide(SelfArmEvent::of(SelfArmEvent::Case::sessionArmed), armedWorld)) {
        actions.push_back(std::move(action));
    }
    return actions;
}

std::vector<SelfArmAction> SelfArmArbiter::conditionEnded(const SelfArmOwner& owner) {
    if (isSwitchHolder(owner)) return alwaysOnTurnedOff();
    std::optional<std::string> item;
    if (auto found = conditions.find(owner); found != conditions.end()) item = found->second.item;
    auto& condition = conditions[owner];
    // Cleared before the session ends, so a following `sessionEnded` does not pause this owner and
    // its next condition can arm.
    condition.holds = false;
    condition.pause.reset();
    // With members A and B, A's ending gives a leave; B's ending after that gives an end, as
    // nobody is left. An owner outside the session yields no action, though its condition is still
    // cleared.
    if (!members.erase(owner)) return {};
    if (!sessionMembers().empty()) return {SelfArmAction::leave(owner)};
    return {SelfArmAction::end(owner, endReason(owner, item))};
}

std::vector<SelfArmAction> SelfArmArbiter::alwaysOnTurnedOff() {
    alwaysOn.paused = false;
    alwaysOn.resumesAfterRecharge = false;
    const auto holder = switchHolder();
    if (!alwaysOn.ownsSession || !holder) return {};
    if (!members.empty()) {
        // The session goes on for the other members, so no `sessionEnded` call will follow to
        // clear the ownership.
        alwaysOn.ownsSession = false;
        return {SelfArmAction::leave(*holder)};
    }
    // Ownership stays until the session has ended and sessionEnded clears it.
    return {SelfArmAction::end(*holder, endReason(*holder, std::nullopt))};
}

std::set<SelfArmOwner> SelfArmArbiter::sessionEnded(bool pausingAlwaysOn) {
    alwaysOn.ownsSession = false;
    alwaysOn.resumesAfterRecharge = false;
    if (pausingAlwaysOn) alwaysOn.paused = true;
    members.clear();
    std::set<SelfArmOwner> paused;
    // Every condition that still holds is paused, whether or not its owner was a member, so the
    // next event does not re-arm at once.
    for (auto& [owner, condition] : conditions) {
        if (!condition.holds) continue;
        // Overwrites an earlier `untilPlugIn`, so `pauseUntilPlugIn` has an effect only when
        // called after this.
        condition.pause = TriggerPause::untilConditionEnds;
        paused.insert(owner);
    }
    pausedByLastEnding = paused;
    return paused;
}

void SelfArmArbiter::pauseUntilPlugIn() {
    for (auto& [owner, condition] : conditions) {
        // Converts existing pauses only; an owner that is not paused stays so.
        if (condition.pause) condition.pause = TriggerPause::untilPlugIn;
    }
}

bool SelfArmArbiter::onlyChargerOwnersHold(bool alwaysOnHoldsOnBattery) const {
    if (alwaysOn.ownsSession && alwaysOnHoldsOnBattery) return false;
    // With no owner at all the answer is false, not vacuously true.
    if (!alwaysOn.ownsSession && members.empty()) return false;
    // A member that may arm on battery keeps the session on battery.
    for (const auto& owner : members) {
        const auto declared = trigger(owner);
        if (declared && declared->traits.mayArmOnBattery) return false;
    }
    return true;
}

bool SelfArmArbiter::hasAnythingToDecide(bool alwaysOnModuleOn) const {
    if (alwaysOnModuleOn || !sessionMembers().empty()) return true;
    for (const auto& [owner, condition] : conditions) {
        // A paused condition counts as well, because its pause may be lifted by a later event.
        if (condition.holds) return true;
    }
    return false;
}

std::optional<SelfArmCondition> SelfArmArbiter::condition(const SelfArmOwner& owner) const {
    auto found = conditions.find(owner);
    if (found == conditions.end()) return std::nullopt;
    return found->second;
}

std::set<SelfArmOwner> SelfArmArbiter::sessionMembers() const {
    auto all = members;
    if (alwaysOn.ownsSession) {
        if (const auto holder = switchHolder()) all.insert(*holder);
    }
    return all;
}
