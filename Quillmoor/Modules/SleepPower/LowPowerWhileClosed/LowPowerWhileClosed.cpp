/*
 * Turns conditions into requests to the helper, and the helper's replies into the next phase.
 * start() and update() store the conditions, ask the policy for an action and apply it; send()
 * hands it to the driver, and handleReply() moves the phase on and may step again. While a reply
 * is awaited the policy asks for nothing more. owesRestore runs through it all: it is set before
 * an engage is sent and kept in the defaults across launches, so start() can hand back what an
 * earlier run left changed.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedModule.h"

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/Privileged/BatteryLowPowerMachine.h"

using Phase = LowPowerWhileClosedPolicy::Phase;
using Action = LowPowerWhileClosedPolicy::Action;

// ---- policy

const char* caseName(Phase phase) {
    switch (phase) {
        case Phase::idle: return "idle";
        case Phase::engaging: return "engaging";
        case Phase::engaged: return "engaged";
        case Phase::restoring: return "restoring";
        case Phase::userHadItOn: return "userHadItOn";
        case Phase::heldOff: return "heldOff";
    }
    return "idle";
}

const char* caseName(BatteryLowPowerRequest request) {
    switch (request) {
        case BatteryLowPowerRequest::engage: return "engage";
        case BatteryLowPowerRequest::restore: return "restore";
        case BatteryLowPowerRequest::engageWithAdapter: return "engageWithAdapter";
    }
    return "engage";
}

// Changes the phase together with the action it returns, so the caller must carry the action out:
// after engage or restore the policy waits until handleReply() moves it on.
Action LowPowerWhileClosedPolicy::step(const LowPowerWhileClosedConditions& c, bool lowPowerOn, bool helperReady) {
    switch (phase) {
        case Phase::engaging:
        case Phase::restoring:
            return Action::nothing;  // a reply is awaited
        case Phase::userHadItOn:
            // Example: the mode was found on while always was off. Turning always on leads from
            // here through stepIdle() to an engageWithAdapter; if that is answered alreadyOn,
            // bothWereOn becomes true and the asking ends. With the adapter refused, bothWereOn
            // stays false, so the check on adapterRefused has to end it.
            if (c.always && !bothWereOn) {
                // Only the battery profile was found on: the adapter one is still wanted.
                if (c.closedSession() && adapterRefused) return Action::nothing;
                phase = Phase::idle;
                bothWereOn = false;
                return stepIdle(c, lowPowerOn, helperReady);
            }
            [[fallthrough]];
        case Phase::heldOff:
            // Both phases last until the engagement is no longer wanted. handleReply() steps right
            // after entering them, so leaving sooner could send the same request again at once. On
            // the way out stepIdle() sends the restore that heldOff may still owe.
            if (c.wantsEngagement()) return Action::nothing;
            phase = Phase::idle;
            bothWereOn = false;
            return stepIdle(c, lowPowerOn, helperReady);
        case Phase::idle:
            return stepIdle(c, lowPowerOn, helperReady);
        case Phase::engaged:
            if (!helperReady) return Action::nothing;
            if (!c.wantsEngagement()) {
                phase = Phase::restoring;
                return Action::restore;
            }
            if (c.always && !engagedAlways && !adapterRefused) {
                // Turned to "or plugged in" while engaged for the battery only.
                engagingAlways = true;
                phase = Phase::engaging;
                return Action::engage;
            }
            return Action::nothing;
    }
    return Action::nothing;
}

Action LowPowerWhileClosedPolicy::stepIdle(const LowPowerWhileClosedConditions& c, bool lowPowerOn, bool helperReady) {
    if (!helperReady) return Action::nothing;
    if (!c.wantsEngagement()) {
        if (!owesRestore) return Action::nothing;
        phase = Phase::restoring;
        return Action::restore;
    }
    if (c.always) {
        // lowPowerOn tells only of the profile in use now, so when the adapter is wanted too the
        // helper is asked, unless it has refused that. While a restore is owed the mode may be on
        // through an earlier engage, so it isn't taken for the user's own.
        if (lowPowerOn && !owesRestore && adapterRefused) {
            phase = Phase::userHadItOn;
            return Action::nothing;
        }
        owesRestore = true;
        engagingAlways = !adapterRefused;
    } else {
        if (lowPowerOn && !owesRestore) {
            phase = Phase::userHadItOn;
            return Action::nothing;
        }
        owesRestore = true;
        engagingAlways = false;
    }
    phase = Phase::engaging;
    return Action::engage;
}

// ---- the live Low Power Mode reading

bool lowPowerModeIsOn() { return Foundation::isLowPowerModeEnabled(); }

// ---- controller

std::shared_ptr<LowPowerWhileClosedController> LowPowerWhileClosedController::make(std::shared_ptr<BatteryLowPowerDriving> driver,
                                                                                   std::shared_ptr<Preferences::Defaults> defaults,
                                                                                   std::function<bool()> lowPowerAlreadyOn) {
    // The constructor is private and out of make_shared's reach; send() needs the shared_ptr for
    // weak_from_this().
    return std::shared_ptr<LowPowerWhileClosedController>(
        new LowPowerWhileClosedController(std::move(driver), std::move(defaults), std::move(lowPowerAlreadyOn)));
}

LowPowerWhileClosedController::LowPowerWhileClosedController(std::shared_ptr<BatteryLowPowerDriving> d,
                                                             std::shared_ptr<Preferences::Defaults> store,
                                                             std::function<bool()> alreadyOn)
    : driver(std::move(d)), defaults(std::move(store)), lowPowerAlreadyOn(std::move(alreadyOn)) {
    policy.owesRestore = defaults->boolForKey(owesRestoreKey);
    log = [](const std::string& line) { DiagnosticLog::log(line); };
}

bool LowPowerWhileClosedController::helperReady() const {
    // An owed restore keeps the helper in use after the module is off. A false result makes the
    // policy ask for nothing.
    if (!conditions.moduleOn && !policy.owesRestore) return false;
    return driver->registrationStatus() == HelperRegistrationStatus::enabled;
}

Action LowPowerWhileClosedController::step() {
    // The helper's readiness is asked first: the policy may change what it depends on.
    const bool ready = helperReady();
    return policy.step(conditions, lowPowerAlreadyOn && lowPowerAlreadyOn(), ready);
}

void LowPowerWhileClosedController::start(const LowPowerWhileClosedConditions& c) {
    conditions = c;
    if (conditions.moduleOn) driver->require(moduleID);
    if (policy.owesRestore) log("low power while closed: restoring after an unfinished session");
    Action action;
    // If the helper isn't ready, the restore stays owed for a later update. Once it is settled,
    // handleReply() steps again, so a lid that is already closed gets its engagement then.
    if (policy.phase == Phase::idle && policy.owesRestore && helperReady()) {
        // Whatever the conditions: the last run's change goes back first.
        policy.phase = Phase::restoring;
        action = Action::restore;
    } else {
        action = step();
    }
    apply(action);
    releaseHelperIfIdle();
    syncConnectionHold();
}

void LowPowerWhileClosedController::update(const LowPowerWhileClosedConditions& c) {
    const bool wasOn = conditions.moduleOn;
    conditions = c;
    // Only the change from off to on claims the helper. Giving it up is left to
    // releaseHelperIfIdle(), since a restore may still need it after the module is off.
    if (!wasOn && conditions.moduleOn) driver->require(moduleID);
    apply(step());
    releaseHelperIfIdle();
    syncConnectionHold();
}

void LowPowerWhileClosedController::apply(Action action) {
    // The owed restore is on disk before any engage request leaves.
    if (defaults->boolForKey(owesRestoreKey) != policy.owesRestore) defaults->set(owesRestoreKey, policy.owesRestore);
    switch (action) {
        case Action::engage:
            send(policy.engagingAlways ? BatteryLowPowerRequest::engageWithAdapter : BatteryLowPowerRequest::engage);
            break;
        case Action::restore:
            send(BatteryLowPowerRequest::restore);
            break;
        case Action::nothing:
            break;
    }
}

void LowPowerWhileClosedController::send(BatteryLowPowerRequest request) {
    log(std::string("low power while closed: ") + caseName(request));
    // A pending call doesn't keep the controller alive. A reply that comes after its end is
    // dropped, and the stored owesRestore remains for the next launch.
    std::weak_ptr<LowPowerWhileClosedController> weak = weak_from_this();
    driver->batteryLowPowerMode(wireValue(request), callTimeout, [weak, request](std::optional<std::int64_t> raw) {
        auto self = weak.lock();
        if (!self) return;
        self->handleReply(raw ? fromRaw<BatteryLowPowerResult>(*raw) : std::nullopt, request);
    });
}

void LowPowerWhileClosedController::handleReply(std::optional<BatteryLowPowerResult> result, BatteryLowPowerRequest request) {
    log("low power while closed: helper replied " + (result ? std::string(caseName(*result)) : std::string("nothing")));
    if (request == BatteryLowPowerRequest::engageWithAdapter && result == BatteryLowPowerResult::invalidRequest) {
        log("low power while closed: the helper predates the plugged-in choice; battery only");
        // The phase stays engaging, so the second reply is settled below. The plain engage can't
        // enter this branch again, which limits the retry to one.
        if (policy.phase == Phase::engaging) {
            policy.adapterRefused = true;
            policy.engagingAlways = false;
        }
        send(BatteryLowPowerRequest::engage);
        return;
    }
    // Runs before the phase moves on, so an update() made from the callback still finds a waiting
    // phase and sends nothing.
    if ((result == BatteryLowPowerResult::engaged || result == BatteryLowPowerResult::restored) && onSettingChanged) onSettingChanged();
    switch (policy.phase) {
        case Phase::restoring:
            policy.phase = Phase::idle;
            // Conditions may have changed during the call, so a settled restore steps at once and
            // can engage again. An unsettled one doesn't step, as a failing helper would then get
            // restore after restore.
            if (result && settlesRestore(*result)) {
                policy.owesRestore = false;
                policy.engagedAlways = false;
                policy.adapterRefused = false;
                apply(step());
            } else {
                // Still owed: asked again at the next update.
                apply(Action::nothing);
            }
            break;
        case Phase::engaging:
            if (result == BatteryLowPowerResult::engaged) {
                // Stays true until a restore settles. Example: after an unsettled restore the next
                // engagement may cover the battery only, yet the adapter profile may still be
                // changed.
                policy.engagedAlways = policy.engagedAlways || policy.engagingAlways;
                policy.phase = Phase::engaged;
            } else if (result == BatteryLowPowerResult::alreadyOn) {
                policy.bothWereOn = policy.engagingAlways;
                policy.owesRestore = false;
                policy.phase = Phase::userHadItOn;
            } else if (result == BatteryLowPowerResult::unsupported) {
                policy.owesRestore = false;
                policy.phase = Phase::heldOff;
            } else {
                // The helper may have changed it anyway: the restore stays owed.
                policy.phase = Phase::heldOff;
            }
            // If the lid was opened during the call, engaged turns straight into restoring here.
            apply(step());
            break;
        default:
            apply(Action::nothing);
            break;
    }
    // When the module is turned off during a call, update() can't release the helper because the
    // policy isn't quiet; the reply is the next chance.
    releaseHelperIfIdle();
}

void LowPowerWhileClosedController::syncConnectionHold() {
    // Being armed is enough, so the connection is held before the lid closes. The hold is asked
    // for again at each start or update, but released once.
    if (conditions.moduleOn && conditions.armed) {
        holdsConnection = true;
        driver->holdConnection(moduleID, connectionReason);
    } else if (holdsConnection) {
        holdsConnection = false;
        driver->releaseConnection(moduleID);
    }
}

void LowPowerWhileClosedController::releaseHelperIfIdle() {
    if (conditions.moduleOn || !isQuiet()) return;
    if (driver->isUser(moduleID)) driver->release(moduleID);
}

bool LowPowerWhileClosedController::restoreOnQuit() {
    if (!policy.owesRestore) return false;
    // Blocks for at most 1.5 s. With no answer, or one that doesn't settle the restore, the stored
    // flag stays set and the next launch tries again.
    const auto raw = driver->restoreSessionSettingsAndWait(quitTimeout);
    std::optional<BatteryLowPowerResult> result;
    if (raw) {
        if (const auto pair = HelperSessionRestoreResult::fromRaw(*raw)) result = pair->lowPower;
    }
    log("low power while closed: restore on quit -> " + (result ? std::string(caseName(*result)) : std::string("no reply")));
    if (result && settlesRestore(*result)) defaults->set(owesRestoreKey, false);
    return true;
}

// ---- settings sentence

namespace {

const char* alwaysTemplate =
    "When your Mac is %1$@ with the lid closed, Quillmoor turns on Low Power Mode and puts your settings back when you "
    "open the lid or turn Quillmoor off. If Low Power Mode is already on, it's left alone. macOS asks you once to "
    "allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

}  // namespace

std::shared_ptr<InlineSentence> lowPowerWhileClosedSentence(Preferences::Defaults& defaults) {
    auto choice = std::make_shared<InlineChoice>(std::vector<std::string>{localized("on battery"), localized("on battery or plugged in")},
                                                 defaults.value(LowPowerWhileClosedController::alwaysKey) ? 1 : 0,
                                                 localized("Power source"));
    // shared_from_this() requires the defaults to be owned by a shared_ptr. The callback holds
    // them weakly, so a choice made after they are gone stores nothing.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    choice->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(LowPowerWhileClosedController::alwaysKey, index == 1);
    };
    std::weak_ptr<InlineChoice> weakChoice = choice;
    // The choice is read at each call, so the text follows a later change between index 0 and 1.
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::choice(choice)}, [weakChoice] {
        const auto current = weakChoice.lock();
        return localized(current && current->index() == 1 ? alwaysTemplate : lowPowerWhileClosedSummary);
    });
}
