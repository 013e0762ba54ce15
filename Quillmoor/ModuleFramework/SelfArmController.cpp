/*
 * Asks arbiter_ what to do about an input and performs the returned actions in list order through
 * apply. The result of an arm goes back to the arbiter, whose follow-up actions are applied before
 * the rest of the list. Who holds the session is kept in arbiter_: alwaysOn.ownsSession for the
 * owner held by its switch, members for the others. The controller itself remembers just the last
 * known session activity, which launch must set before sessionActivityChanged can recognise the
 * end of a session that was already running.
 */
#include "Quillmoor/ModuleFramework/SelfArmController.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorTokens/Localize.h"

namespace {

// The one trigger held by its switch; none when no module declares one.
const std::pair<const std::string, SelfArmTrigger>* heldBySwitch(const SelfArmTriggers& triggers) {
    // If several triggers carried the mark, the first in identifier order would win. The pointer
    // leads into the caller's map, so it must not outlive that entry.
    for (const auto& entry : triggers)
        if (entry.second.traits.heldBySwitch) return &entry;
    return nullptr;
}

}  // namespace

// The constructor is private and out of std::make_shared's reach, hence the plain new.
std::shared_ptr<SelfArmController> SelfArmController::make(Environment env) {
    return std::shared_ptr<SelfArmController>(new SelfArmController(std::move(env)));
}

SelfArmController::SwitchHold SelfArmController::readSwitchHold(const SelfArmTriggers& triggers,
                                                                const Preferences::Defaults& defaults) {
    const auto* held = heldBySwitch(triggers);
    // Without such a trigger, or without a key for its switch, the defaults come back: on and
    // released false, armsOnBattery true.
    if (!held || held->second.switchKey.empty()) return {};
    const auto& [id, trigger] = *held;
    return {.on = defaults.value(Preferences::Key<bool>{trigger.switchKey, false}),
            .released = ModuleCatalog::module(id).has_value(),
            .armsOnBattery = !trigger.armsOnBattery || trigger.armsOnBattery(defaults)};
}

SelfArmController::SwitchHold SelfArmController::switchHold() const {
    const auto defaults = env_.defaults ? env_.defaults : Preferences::Defaults::standard();
    return readSwitchHold(env_.triggers, *defaults);
}

std::vector<std::string> SelfArmController::switchHoldKeys() const {
    const auto* held = heldBySwitch(env_.triggers);
    if (!held || held->second.switchKey.empty()) return {};
    return {held->second.switchKey};
}

// The log closure may be left empty. The other closures are called unchecked, and an empty one
// would throw std::bad_function_call.
void SelfArmController::write(const std::string& line) const {
    if (env_.log) env_.log(line);
}

std::string SelfArmController::ownerList(const std::set<SelfArmOwner>& owners) {
    std::string text;
    for (const auto& owner : owners) {  // a std::set is already in plain string order
        if (!text.empty()) text += ", ";
        text += owner.rawValue;
    }
    return text;
}

// An event that arrives before readiness is dropped, not queued. The world is read after both
// checks and once, so the whole decision rests on a single snapshot.
void SelfArmController::worldChanged(const SelfArmEvent& event) {
    if (!env_.isReady()) return;
    if (!arbiter_.hasAnythingToDecide(env_.alwaysOnModuleOn())) return;
    auto world = env_.world();
    apply(arbiter_.decide(event, world), event);
}

void SelfArmController::launch(bool afterUncleanExit) {
    // Recorded even after an unclean exit: with the initial false left in place, the end of a
    // session already active at launch would not count as a change and nothing would be paused.
    lastSessionActive_ = env_.isSessionActive();
    if (afterUncleanExit) {
        write("self-arm: launch after an unclean exit; no automatic arm at launch");
        return;
    }
    worldChanged(SelfArmEvent::of(SelfArmEvent::Case::launch));
}

void SelfArmController::sessionTakenOver(const std::string& by) {
    // Taken before the clearing below, so the log can still name the former owners. Just the
    // ownership is dropped; the session goes on under its new holder.
    auto owners = arbiter_.sessionMembers();
    if (owners.empty()) return;
    write("self-arm: " + by + " took the session over from " + ownerList(owners));
    arbiter_.alwaysOn.ownsSession = false;
    arbiter_.members.clear();
}

void SelfArmController::alwaysOnTurnedOff() {
    auto actions = arbiter_.alwaysOnTurnedOff();
    apply(actions, SelfArmEvent::turnedOn(arbiter_.switchHolder().value_or(SelfArmOwner{})));
    for (const auto& action : actions) {
        // A leave means the session continues for other owners, and those may be ones that cannot
        // hold it on battery. One check covers them all.
        if (action.kind == SelfArmAction::Case::leave) { endIfOnlyChargerOwners(); break; }
    }
}

void SelfArmController::sessionActivityChanged(bool active) {
    // Reacts to the change from active to inactive: of the reports true, false, false, the first
    // false pauses the owners and the second does nothing.
    if (lastSessionActive_ && !active) {
        bool alwaysOnOn = env_.alwaysOnModuleOn();
        auto paused = arbiter_.sessionEnded(alwaysOnOn);
        if (alwaysOnOn) write("always on at home: session ended; paused until the next plug-in");
        if (!paused.empty()) {
            write("self-arm: session ended; paused until their condition starts again: " + ownerList(paused));
        }
        lastSessionActive_ = false;
        return;
    }
    lastSessionActive_ = active;
}

void SelfArmController::conditionStarted(const SelfArmOwner& owner, const std::optional<std::string>& item,
                                         const std::optional<std::string>& armedText) {
    if (env_.isInCoreTransition()) {
        // The whole method runs again later, including this check, with its arguments captured by
        // value. The weak pointer lets the controller be destroyed in the meantime; the report
        // then lapses.
        std::weak_ptr<SelfArmController> weak = weak_from_this();
        env_.later([weak, owner, item, armedText] {
            if (auto self = weak.lock()) self->conditionStarted(owner, item, armedText);
        });
        return;
    }
    if (!arbiter_.trigger(owner)) {
        write("self-arm: " + owner.rawValue + " declares no trigger; not armed");
        return;
    }
    if (!env_.isReady()) {
        // Before readiness the condition is stored without a decision, so the report is not lost.
        arbiter_.recordCondition(owner, item, armedText);
        return;
    }
    auto world = env_.world();
    auto event = SelfArmEvent::requested(owner);
    std::vector<SelfArmAction> actions;
    // The switch is this owner's condition, so a report from it is neither recorded nor decided
    // on; the action list stays empty and apply does nothing.
    if (!arbiter_.isSwitchHolder(owner)) {
        arbiter_.recordCondition(owner, item, armedText);
        actions = arbiter_.decide(event, world);
    }
    apply(actions, event);
}

void SelfArmController::conditionEnded(const SelfArmOwner& owner) {
    if (env_.isInCoreTransition()) {
        std::weak_ptr<SelfArmController> weak = weak_from_this();
        env_.later([weak, owner] {
            if (auto self = weak.lock()) self->conditionEnded(owner);
        });
        return;
    }
    // Unlike a start, an end is not held back by isReady: it reaches the arbiter either way.
    auto actions = arbiter_.conditionEnded(owner);
    apply(actions, SelfArmEvent::requested(owner));
    for (const auto& action : actions) {
        if (action.kind == SelfArmAction::Case::leave && action.owner == owner) {
            endIfOnlyChargerOwners();
            break;
        }
    }
}

void SelfArmController::endIfOnlyChargerOwners() {
    auto owners = arbiter_.sessionMembers();
    if (owners.empty()) return;
    if (!env_.world().onBattery) return;
    if (!arbiter_.onlyChargerOwnersHold(env_.alwaysOnHoldsOnBattery())) return;
    write("self-arm: on battery and only charger-only owners hold (" + ownerList(owners) + "); ending as unplugged");
    env_.endForUnplug();
}

void SelfArmController::startTrackingPowerSource(bool onBattery) { arbiter_.alwaysOn.lastOnBattery = onBattery; }

bool SelfArmController::powerSourceRead(bool onBattery) {
    auto& last = arbiter_.alwaysOn.lastOnBattery;
    // Must be computed before last is overwritten, as last refers to the stored value. Stored true
    // and now false is a plug-in; an unset value or a stored false is not.
    const bool pluggedIn = last && *last && !onBattery;
    last = onBattery;
    return pluggedIn;
}

void SelfArmController::resumeAlwaysOnAfterRecharge() {
    if (arbiter_.alwaysOn.paused) arbiter_.alwaysOn.resumesAfterRecharge = true;
}

bool SelfArmController::waitsForRecharge() const { return arbiter_.alwaysOn.resumesAfterRecharge; }

void SelfArmController::rechargeReached() {
    // Both flags are cleared before the event is sent, so the arbiter decides with the pause
    // already over.
    arbiter_.alwaysOn.resumesAfterRecharge = false;
    arbiter_.alwaysOn.paused = false;
    worldChanged(SelfArmEvent::of(SelfArmEvent::Case::recharged));
}

void SelfArmController::pauseUntilPlugIn() { arbiter_.pauseUntilPlugIn(); }

void SelfArmController::apply(const std::vector<SelfArmAction>& actions, const SelfArmEvent& event) {
    const std::string eventName = event.logName();
    for (const auto& action : actions) {
        const std::string& owner = action.owner.rawValue;
        switch (action.kind) {
        case SelfArmAction::Case::join:
            write("self-arm: " + owner + " joined the session (" + eventName + ")");
            break;
        case SelfArmAction::Case::leave:
            write("self-arm: " + owner + " ended; the session holds for " + ownerList(arbiter_.sessionMembers()));
            break;
        case SelfArmAction::Case::arm: {
            // Ownership is entered before env_.arm() runs, so code that asks for the session's
            // members during the arm already finds this owner.
            if (arbiter_.isSwitchHolder(action.owner)) arbiter_.alwaysOn.ownsSession = true;
            else arbiter_.members.insert(action.owner);
            std::string outcome = env_.arm();
            write("self-arm: " + owner + " " + eventName + ", arm " + outcome);
            // Success is judged by whether a session is active now; the outcome's name serves the
            // log alone.
            bool succeeded = env_.isSessionActive();
            auto followUp = arbiter_.armed(action.owner, succeeded, env_.world());
            apply(followUp, SelfArmEvent::of(SelfArmEvent::Case::sessionArmed));
            break;
        }
        case SelfArmAction::Case::end:
            write("self-arm: " + owner + " ended; ending the session toward sleep (" + action.reason.logName() + ")");
            env_.end(action.reason);
            break;
        case SelfArmAction::Case::skip:
            write("self-arm: " + owner + " " + eventName + ", not arming (" + selfArmSkipRawValue(action.skip) + ")");
            break;
        case SelfArmAction::Case::notify:
            env_.notifyArmed(action.owner, selfArmNoticeText(arbiter_.condition(action.owner)));
            break;
        }
    }
}

std::string selfArmNotificationIdentifier(const SelfArmOwner& owner) {
    return std::string(QUILLMOOR_BUNDLE_ID) + ".selfArmArmed." + owner.rawValue;
}

std::string selfArmNoticeText(const std::optional<SelfArmCondition>& condition) {
    // An empty text counts as none here and for the item below. With no armed text, the item
    // "Backup" fills the placeholder: "Quillmoor armed: Backup".
    if (condition && condition->armedText && !condition->armedText->empty()) return *condition->armedText;
    if (condition && condition->item && !condition->item->empty()) {
        std::string format = Quill::localize("Quillmoor armed: %@");
        auto at = format.find("%@");
        // A translation without the placeholder is shown as it stands, without the item.
        if (at == std::string::npos) return format;
        return format.replace(at, 2, *condition->item);
    }
    return Quill::localize("Quillmoor armed");
}
