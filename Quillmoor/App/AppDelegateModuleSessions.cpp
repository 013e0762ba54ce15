// What modules reach of the arming state: the self-arm environment, the
// session-ending path, the module screen-lock poll, Always On While Plugged
// In's preferences and the status menu's model. Modules never arm or disarm by
// themselves; everything here goes through the one arm and disarm routine.

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/BatterySafety.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

std::shared_ptr<Preferences::Defaults> defaults() { return Preferences::Defaults::standard(); }

void runOnMain(std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); }
void logLine(const std::string& line) { DiagnosticLog::log(line); }

}  // namespace

void postUnpluggedNotices(const SelfArmArbiter& arbiter, const std::set<SelfArmOwner>& owners) {
    for (const auto& notice : arbiter.unpluggedNotices(owners)) postLocalizedNotification(notice.identifier, notice.title, notice.body);
}

// ---- the self-arm environment

std::shared_ptr<SelfArmController> AppDelegate::selfArmController() {
    if (!selfArm_) selfArm_ = SelfArmController::make(makeSelfArmEnvironment());
    return selfArm_;
}

SelfArmController::Environment AppDelegate::makeSelfArmEnvironment() {
    // The controller lives as long as the delegate; a call that outlives it does nothing.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto ask = [weak](bool (AppDelegate::*query)() const) {
        return [weak, query] {
            auto s = weak.lock();
            return s && ((*s).*query)();
        };
    };
    SelfArmController::Environment env;
    env.isReady = ask(&AppDelegate::selfArmIsReady);
    env.alwaysOnModuleOn = ask(&AppDelegate::selfArmAlwaysOnModuleOn);
    env.world = [weak] {
        auto s = weak.lock();
        return s ? s->selfArmWorld() : SelfArmWorld{};
    };
    env.isSessionActive = [weak] {
        auto s = weak.lock();
        return s && s->isEnabled;
    };
    env.arm = [weak] {
        auto s = weak.lock();
        return s ? s->selfArmArm() : std::string(stateChangeOutcomeName(StateChangeOutcome::kernelFailed));
    };
    env.end = [weak](const ArmEndReason& reason) {
        if (auto s = weak.lock()) s->selfArmEnd(reason);
    };
    env.notifyArmed = [](const SelfArmOwner& owner, const std::string& text) { postSelfArmNotification(owner, text); };
    env.isInCoreTransition = [weak] {
        auto s = weak.lock();
        return s && s->moduleHub && s->moduleHub->isInCoreTransition();
    };
    env.alwaysOnHoldsOnBattery = ask(&AppDelegate::selfArmAlwaysOnHoldsOnBattery);
    env.endForUnplug = [weak] {
        if (auto s = weak.lock()) s->selfArmEndForUnplug();
    };
    env.later = runOnMain;
    env.log = logLine;
    env.triggers = selfArmTriggers(builtInModuleDescriptors());
    return env;
}

bool AppDelegate::selfArmIsReady() const { return quillmoor != nullptr && !isDuplicateInstance; }

bool AppDelegate::selfArmAlwaysOnModuleOn() const { return selfArmSwitchHold().on; }

SelfArmWorld AppDelegate::selfArmWorld() const {
    auto prefs = defaults();
    const auto hold = selfArmSwitchHold();
    SelfArmWorld world;
    world.onBattery = isOnBatteryPower();
    if (auto closed = readLidClosed()) world.lidOpen = !*closed;
    world.sessionActive = isEnabled;
    world.kernelRestorePending = kernelRestorePending;
    // Whatever the arm routine would refuse for heat, so the arbiter skips
    // quietly instead of arming into a refusal.
    world.thermalBlocked = Thermal::isHot(Thermal::fromProcessState(Foundation::processThermalState()));
    world.alwaysOnModuleOn = hold.on;
    if (isOnBatteryPower() && prefs->value(AppSettings::lowBatteryDisarmKey)) {
        const auto percent = internalBatteryPercent();
        world.batteryLow = percent && *percent <= lowBatteryLimitPercent;
    }
    world.pluggedInOnly = hold.on && !hold.armsOnBattery;
    return world;
}

std::string AppDelegate::selfArmArm() {
    // Persistent and silent: a self-armed session stays until its owners end
    // it, and a display-check failure shows neither popup nor banner.
    StateChangeOutcome outcome = StateChangeOutcome::applied;
    withCoreTransition([&] {
        outcome = setArmed(ArmRequest::arm(ArmSessionMode::persistent, DisplayCheckPresentation::silent));
    });
    return stateChangeOutcomeName(outcome);
}

bool AppDelegate::endSessionForModule(const ArmEndReason& reason) {
    StateChangeOutcome outcome = StateChangeOutcome::applied;
    withCoreTransition([&] {
        outcome = setArmed(ArmRequest::disarm(reason));
    });
    return outcome == StateChangeOutcome::applied;
}

void AppDelegate::selfArmEnd(const ArmEndReason& reason) {
    // The controller calls this only for a live self-armed session.
    if (!endSessionForModule(reason)) {
        DiagnosticLog::log("self-arm ending (" + reason.logName() + "): flag clear still failing after retry; flag may persist");
    }
}

bool AppDelegate::selfArmAlwaysOnHoldsOnBattery() const {
    const auto hold = selfArmSwitchHold();
    return hold.on && hold.armsOnBattery;
}

void AppDelegate::selfArmEndForUnplug() {
    auto controller = selfArmController();
    // Taken before the disarm, which clears them.
    const auto owners = moduleHostRole().selfArmMembers();
    const bool confirmed = endSessionForModule(ArmEndReason::of(ArmEndReason::Case::unplugged));
    // The disarm paused the holding triggers; they wait for the charger now.
    controller->pauseUntilPlugIn();
    if (!confirmed) {
        DiagnosticLog::log("self-arm on-battery ending: flag clear still failing after retry; flag may persist");
    } else {
        postUnpluggedNotices(controller->arbiter(), owners);
    }
}

// ---- the session-ending path

SessionEndingPath AppDelegate::sessionEndingPath(bool defersDuringCoreTransition) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    SessionEndingPath path;
    path.isArmed = [weak] {
        auto s = weak.lock();
        return s && s->isEnabled;
    };
    // No session of the arming core is ever paused.
    path.isPaused = [] { return false; };
    path.isEnding = [weak] {
        auto s = weak.lock();
        return s && s->moduleHub && s->moduleHub->isRunningPreEndingHooks();
    };
    path.disarm = [weak](const ArmEndReason& reason) {
        auto s = weak.lock();
        return s && s->endSessionForModule(reason);
    };
    path.endPaused = [weak](const ArmEndReason&) {
        auto s = weak.lock();
        if (!s) return false;
        s->refreshStatus();
        return !s->kernelRestorePending;
    };
    path.isInCoreTransition = [weak, defersDuringCoreTransition] {
        if (!defersDuringCoreTransition) return false;
        auto s = weak.lock();
        return s && s->moduleHub && s->moduleHub->isInCoreTransition();
    };
    path.later = runOnMain;
    path.log = logLine;
    return path;
}

// ---- module screen-lock polling

void AppDelegate::setModuleScreenLockPolling(bool polling) {
    moduleScreenLockTimer.cancel();
    if (!polling) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    moduleScreenLockTimer = Dispatch::Timer::repeating(
        Dispatch::Queue::main(), 2.0,
        [weak] {
            if (auto s = weak.lock()) s->pollModuleScreenLock();
        },
        0.5);
}

void AppDelegate::pollModuleScreenLock() {
    if (auto hub = moduleHub) hub->pollScreenLock();
}

// ---- the switch a self-arming module is held by

SelfArmController::SwitchHold AppDelegate::selfArmSwitchHold() const {
    // The controller's reading; before it exists, the same reading of the declared triggers.
    if (selfArm_) return selfArm_->switchHold();
    return SelfArmController::readSwitchHold(selfArmTriggers(builtInModuleDescriptors()), *defaults());
}

// ---- the status menu's model

StatusMenuState AppDelegate::statusMenuState(const std::set<ModuleMenuSlot>& moduleSlots) const {
    StatusMenuState state;
    state.kernelRestorePending = kernelRestorePending;
    state.armed = isEnabled;
    const auto board = statusBoard();
    state.agentStatus = board.shows(ModuleMenuRowKind::agentStatus);
    state.finishWork = board.shows(ModuleMenuRowKind::finishWork);
    state.keepAwake = board.shows(ModuleMenuRowKind::keepAwake);
    state.moduleSlots = moduleSlots;
    return state;
}
