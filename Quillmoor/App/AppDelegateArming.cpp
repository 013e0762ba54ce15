// The one arm and disarm routine, the core-transition bracket, the visible
// retry of an unconfirmed lid-sleep restore and the status it drives.

#include <QUuid>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Host/SharedReading.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/Arming/Analytics/AnalyticsTransport.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/App/LaunchRecovery.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

namespace {

std::shared_ptr<Preferences::Defaults> defaults() { return Preferences::Defaults::standard(); }

}  // namespace

// The module host role, read through the delegate's fields.
class AppDelegate::HostRole final : public ModuleHost {
public:
    explicit HostRole(AppDelegate& d) : d_(d) {}
    bool isEnabled() const override { return d_.isEnabled; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return std::nullopt; }
    LidObserver* lidObserver() override { return d_.lidObserver.get(); }
    bool kernelRestorePending() const override { return d_.kernelRestorePending; }
    ModuleRuntimeHub* moduleHub() override { return d_.moduleHub.get(); }
    std::shared_ptr<OpenLidHolds> openLidHolds() override { return d_.openLidHolds_; }
    std::shared_ptr<SelfArmController> selfArm() override { return d_.selfArmController(); }
    std::set<SelfArmOwner> selfArmMembers() override {
        if (!d_.isEnabled) return {};
        return d_.selfArmController()->sessionMembers();
    }
    bool hasSelfArmMembers() override { return !selfArmMembers().empty(); }
    SessionEndingPath sessionEndingPath(bool defers) override { return d_.sessionEndingPath(defers); }
    void followLidInsideCore(CoreLidFollower follower) override {
        d_.coreLidFollowers_.push_back(follower);
        if (d_.coreLidFollowersStarted_ && d_.quillmoor && follower.coreStarted) follower.coreStarted(d_.quillmoor->rootDomain());
    }
    void showModulePage(const std::string& moduleID) override { d_.showModulePage(moduleID); }
    void menuRowChanged(ModuleMenuRowKind kind) override { d_.menuRowChanged(kind); }
    bool armFromMenu(ArmSessionMode mode) override {
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        d_.withCoreTransition([&] { outcome = d_.setArmed(ArmRequest::arm(mode, DisplayCheckPresentation::popup)); });
        return outcome == StateChangeOutcome::applied;
    }
    void disarmFromMenu() override { d_.disarmFromMenu(); }
    void refreshStatus() override { d_.refreshStatus(); }
    void letGoOfClosedLidPanel(const std::string& trigger) override { d_.switchDownDisplay(trigger); }
    void reapplyArmAfterPowerModeChange() override { d_.lowPowerModeChanged(); }
    void takeOverSession(const std::string& by, std::optional<ArmSessionMode> mode) override {
        d_.takeOverSession(by, mode);
    }

private:
    AppDelegate& d_;
};

std::shared_ptr<AppDelegate> AppDelegate::make() { return std::shared_ptr<AppDelegate>(new AppDelegate()); }

AppDelegate::AppDelegate()
    : lidReopenLockGeneration(QUuid::createUuid().toString().toStdString()),
      sessionEvents(SessionEvents::shared()) {
    internalDisplayBrightness = std::make_unique<InternalDisplayBrightnessController>();
    analytics = AnalyticsClient::make(Preferences::Defaults::standard(), URLSessionAnalyticsTransport::makeDefault(),
                                      [] { return Time::now(); }, [] { return UpdaterController::currentVersion(); },
                                      true);
}


std::function<void(std::function<void(AppDelegate&)>)> AppDelegate::onMain() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    return [weak](std::function<void(AppDelegate&)> work) {
        Dispatch::Queue::main().async([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    };
}

Dispatch::Executor AppDelegate::mainExecutor() const {
    return [](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); };
}

ModuleHost& AppDelegate::moduleHostRole() {
    if (!hostRole_) hostRole_ = std::make_shared<HostRole>(*this);
    return *hostRole_;
}

std::weak_ptr<ModuleHost> AppDelegate::moduleHostReference() {
    moduleHostRole();
    return hostRole_;
}

void AppDelegate::recordProblem(SessionProblemClass problemClass, SessionProblem problem) {
    if (analytics) analytics->recordSessionProblem(problemClass, problem);
}

void AppDelegate::withCoreTransition(const std::function<void()>& change) {
    auto hub = moduleHub;
    if (hub) hub->beginCoreTransition();
    change();
    if (hub) hub->endCoreTransition();
}

void AppDelegate::startCoreLidFollowers() {
    if (coreLidFollowersStarted_ || !quillmoor) return;
    coreLidFollowersStarted_ = true;
    const auto followers = coreLidFollowers_;
    for (const auto& follower : followers) {
        if (follower.coreStarted) follower.coreStarted(quillmoor->rootDomain());
    }
}

void AppDelegate::tellCoreLidFollowers(bool closed) {
    const auto followers = coreLidFollowers_;
    for (const auto& follower : followers) {
        if (follower.lidEdge) follower.lidEdge(closed);
    }
}

void AppDelegate::forwardSessionEventToHub(const std::vector<SessionEventKind>& kinds) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto hand = [weak, kinds] {
        auto self = weak.lock();
        if (!self || !self->moduleHub) return;
        self->moduleHub->receive(kinds);
    };
    if (Dispatch::isMainThread()) {
        hand();
    } else {
        Dispatch::Queue::main().async(hand);
    }
}

StateChangeOutcome AppDelegate::setArmed(const ArmRequest& request) {
    // An arm or a disarm reads the Mac once, however many of its steps ask;
    // what it changes itself is seen by the steps after.
    const Host::SharedReadScope oneReading;
    // Once the quit has given lid sleep back nothing may take it again.
    if (request.armed && quitSequenceBegun) {
        DiagnosticLog::log("quitting: arm request ignored");
        return StateChangeOutcome::kernelFailed;
    }
    const SessionEndReason reason = request.sessionEndReason.value_or(SessionEndReason::from(request.endReason));
    cancelStallGrace("arm state changed");

    if (!request.armed) {
        return disarmRoutine(reason, request.keepsPanel) ? StateChangeOutcome::applied : StateChangeOutcome::kernelFailed;
    }

    startPowerSourceAndLidObservers();
    auto prefs = defaults();
    const ArmConditions conditions{
        .hardwareObserved = powerSourceObserver && lidObserver,
        .pidRecordInPlace = ensurePidFile(),
        .displayTopologyKnown = OnlineDisplay::current().has_value(),
        .thermalState = Foundation::processThermalState(),
        .chargerOnly = selfArmSwitchHold().on && !selfArmSwitchHold().armsOnBattery,
        .powerSourceType = providingPowerSourceType(),
    };
    const ArmVerdict verdict = checkArm(conditions);
    switch (verdict.block) {
        case ArmBlock::none: break;
        case ArmBlock::hardwareUnavailable:
            DiagnosticLog::log("arm blocked: hardware observation unavailable");
            postLocalizedNotification("com.orvane.quillmoor.hardwareObservationUnavailable", "Quillmoor did not arm",
                                      "Lid or power monitoring is unavailable. Try arming again; if the problem continues, "
                                      "restart Quillmoor with the lid open.");
            return StateChangeOutcome::kernelFailed;
        case ArmBlock::crashRecordMissing:
            DiagnosticLog::log("arm blocked: pid file could not be written; crash recovery unavailable");
            postLocalizedNotification("com.orvane.quillmoor.pidFileUnavailable", "Quillmoor did not arm",
                                      "Quillmoor could not save the record that restores lid sleep after a crash. Free "
                                      "some disk space; Quillmoor keeps trying, then arm again.");
            return StateChangeOutcome::kernelFailed;
        case ArmBlock::displayTopologyUnavailable:
            DiagnosticLog::log("arm blocked: online display topology unavailable");
            presentDisplayCheckResult(false, request.presentation);
            recordProblem(SessionProblemClass::failure, SessionProblem::displayCheckFailed);
            return StateChangeOutcome::displayCheckFailed;
        case ArmBlock::thermal:
            DiagnosticLog::log(std::string("arm blocked by thermal safety (state ") + Thermal::rawValue(verdict.pressure) + ")");
            postLocalizedNotification(
                "com.orvane.quillmoor.thermalArmBlocked", "Quillmoor did not arm",
                localizedFormat("macOS is reporting %@ thermal pressure. Let the Mac cool before arming Quillmoor again.",
                                {Thermal::localizedTitle(verdict.pressure)}));
            recordProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalArmBlocked);
            return StateChangeOutcome::thermalBlocked;
        case ArmBlock::chargerOnly:
            DiagnosticLog::log("arm blocked by Always On While Plugged In (won't arm on battery power)");
            postLocalizedNotification("com.orvane.quillmoor.chargerOnlyArmBlocked", "Quillmoor did not arm",
                                      "Always On While Plugged In is set not to arm on battery. Plug in your Mac and Quillmoor "
                                      "arms by itself.");
            return StateChangeOutcome::pluggedInOnlyBlocked;
    }

    const bool wasArmed = isEnabled;
    const bool enabled = quillmoor && quillmoor->enable();
    if (!enabled) {
        DiagnosticLog::log("arm FAILED: QuillmoorController.enable() did not succeed");
        const SessionEndReason stopped = SessionEndReason::of(SessionEndReason::Case::stoppedEarly);
        if (wasArmed && moduleHub) moduleHub->runPreEndingHooks(stopped);
        const bool wasOn = isEnabled;
        isEnabled = false;
        if (wasOn) {
            syncLidGesture();
            followRelaunchProtection();
        }
        prefs->set(AppSettings::quillmoorEnabledKey, false);
        if (!clearKernelFlag(false)) enterVisibleRetryState();
        if (wasArmed) sessionEvents->publish(SessionEventInput::disarmed(stopped));
        refreshStatus();
        recordProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
        return StateChangeOutcome::kernelFailed;
    }

    if (kernelRestorePending) kernelRestoreConfirmed();
    sleepWatchOwedAfterRestore = false;
    cancelSleepAfterDisarmWatch("re-armed");
    const bool wasOn = isEnabled;
    isEnabled = true;
    if (!wasOn) {
        syncLidGesture();
        followRelaunchProtection();
    }
    if (!wasArmed) armSessionMode = request.mode;
    prefs->set(AppSettings::quillmoorEnabledKey, true);
    lastBatteryPercent = internalBatteryPercent();
    lastOnBattery = providingPowerSourceType() == "Battery Power";
    batteryPercentTrail = {std::nullopt, lastBatteryPercent};
    missingBatteryPercentSamples = (*lastOnBattery && !lastBatteryPercent) ? 1 : 0;
    if (!wasArmed) {
        DiagnosticLog::log("armed");
        sessionEvents->publish(SessionEventInput::armed(armSessionMode, readLidClosed().value_or(false)));
    }
    updater.checkInBackgroundIfDue();
    refreshStatus();
    return StateChangeOutcome::applied;
}

bool AppDelegate::disarmRoutine(const SessionEndReason& reason, bool keepsPanel) {
    closedLidDisplayHold = ClosedLidDisplayHold::none;
    if (moduleHub) moduleHub->runPreEndingHooks(reason);
    const bool wasArmed = isEnabled;
    if (moduleHub) {
        HandBackStep handBack{.armed = isEnabled, .reason = "disarmed", .next = CoreNext::giveLidSleepBack};
        moduleHub->step(handBack);
    }
    if (!keepsPanel) {
        if (lidReopenLockPolicy.phase != LidReopenLockPolicy::Phase::idle) {
            DiagnosticLog::log("built-in display brightness restore deferred (disarmed); privacy handoff remains pending");
        } else {
            (void)internalDisplayBrightness->restore("disarmed");  // decides nothing here: logged inside, a failure noticed too
        }
    }
    const bool confirmed = clearKernelFlag(false);
    const bool wasOn = isEnabled;
    isEnabled = false;
    if (wasOn) {
        syncLidGesture();
        followRelaunchProtection();
    }
    armSessionMode = ArmSessionMode::oneClose;
    defaults()->set(AppSettings::quillmoorEnabledKey, false);
    if (confirmed) {
        if (kernelRestorePending) kernelRestoreConfirmed();
        if (wasArmed) DiagnosticLog::log("disarmed");
        startSleepAfterDisarmWatch(wasArmed, false);
    } else {
        sleepWatchOwedAfterRestore = wasArmed;
        DiagnosticLog::log("disarm FAILED: kernel flag clear not confirmed; entering visible retry state");
        enterVisibleRetryState();
        recordProblem(SessionProblemClass::failure, SessionProblem::kernelRestoreFailed);
    }
    if (wasArmed) sessionEvents->publish(SessionEventInput::disarmed(reason));
    refreshStatus();
    return confirmed;
}

void AppDelegate::disarmFromMenu() {
    withCoreTransition([&] {
        setArmed(ArmRequest::disarm(ArmEndReason::of(ArmEndReason::Case::disarmed)));
    });
}

void AppDelegate::enterVisibleRetryState() {
    const bool wasPending = kernelRestorePending;
    kernelRestorePending = true;
    if (!wasPending) {
        kernelRestoreRetryDelay = 1.0;
        postLocalizedNotification("com.orvane.quillmoor.kernelRestoreFailed", "Lid sleep could not be restored",
                                  "Quillmoor is retrying. Until the warning icon clears, open the lid before leaving your "
                                  "Mac; restarting the Mac always resets this setting.");
    }
    scheduleKernelRestoreRetry();
    refreshStatus();
    sessionEvents->publish(SessionEventInput::restorePendingInput(true));
}

void AppDelegate::scheduleKernelRestoreRetry() {
    kernelRestoreRetryTimer.cancel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    kernelRestoreRetryTimer = Dispatch::Timer::once(Dispatch::Queue::main(), kernelRestoreRetryDelay, [weak] {
        if (auto self = weak.lock()) self->kernelRestoreRetryFired();
    });
}

void AppDelegate::kernelRestoreRetryFired() {
    if (!kernelRestorePending) return;
    if (clearKernelFlag(false)) {
        kernelRestoreConfirmed();
        return;
    }
    kernelRestoreRetryDelay = std::min(kernelRestoreRetryDelay * 2, 60.0);
    DiagnosticLog::log("kernel flag restoration retry failed; next attempt in " +
                       std::to_string(static_cast<int>(kernelRestoreRetryDelay)) + "s");
    scheduleKernelRestoreRetry();
}

void AppDelegate::kernelRestoreConfirmed() {
    if (!kernelRestorePending) return;
    kernelRestorePending = false;
    kernelRestoreRetryTimer.cancel();
    kernelRestoreRetryDelay = 1.0;
    removeDeliveredNotification("com.orvane.quillmoor.kernelRestoreFailed");
    DiagnosticLog::log("kernel flag restoration confirmed after retry");
    if (sleepWatchOwedAfterRestore && !isEnabled) startSleepAfterDisarmWatch(true, false);
    sleepWatchOwedAfterRestore = false;
    refreshStatus();
    sessionEvents->publish(SessionEventInput::restorePendingInput(false));
}

void AppDelegate::presentDisplayCheckResult(bool paused, DisplayCheckPresentation presentation) {
    auto defaults = Preferences::Defaults::standard();
    std::function<void()> dontShowAgain;
    if (paused) {
        // "Don't show again" is for good: neither popup nor banner follows.
        if (defaults->value(AppSettings::suppressDisplayPausePopupKey)) return;
        dontShowAgain = [] { Preferences::Defaults::standard()->set(AppSettings::suppressDisplayPausePopupKey, true); };
    }
    const QWidget* anchor = statusItem_ ? statusItem_->button() : nullptr;
    switch (presentation) {
        case DisplayCheckPresentation::silent:
            break;
        case DisplayCheckPresentation::popup:
            additionalDisplayWarningPresenter->presentDisplayWarning(paused, anchor, dontShowAgain);
            break;
        case DisplayCheckPresentation::popupAndNotification:
            additionalDisplayWarningPresenter->presentDisplayWarningAlongsideBanner(paused, anchor, dontShowAgain);
            QuillmoorPopupPresenter::postDisplayWarningNotification(
                paused, [](const std::string& id, const std::string& title, const std::string& body) {
                    postLocalizedNotification(id, title, body);
                });
            break;
    }
}

StatusIconState AppDelegate::statusIconState() const {
    if (kernelRestorePending) return StatusIconState::restorePending;
    if (isEnabled) return armedSessionOwnedByModule() ? StatusIconState::armedByCapsLock : StatusIconState::armed;
    if (openLidHolds_->any()) return StatusIconState::keepingAwake;
    return StatusIconState::disarmed;
}

StatusIconTint AppDelegate::statusIconTint(bool darkAppearance) const {
    return darkAppearance ? StatusIconTint{1.0, 0.9} : StatusIconTint{0.0, 0.62};
}

bool AppDelegate::clearKernelFlag(bool keepingTransitionProtection) {
    if (quillmoor) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool accepted = quillmoor->clearLidSleepFlag();
            const bool released = quillmoor->releaseIdleSleepAssertion(keepingTransitionProtection);
            if (accepted && released) return true;
        }
        DiagnosticLog::log("kernel flag clear failed on primary connection; trying fresh connection");
    }
    const bool freshAccepted = clearKernelFlagOnFreshConnection();
    if (!quillmoor) return freshAccepted;
    const bool released = quillmoor->releaseIdleSleepAssertion(keepingTransitionProtection);
    return freshAccepted && released;
}

bool AppDelegate::reapplyKernelFlag() { return quillmoor && quillmoor->enable(); }

bool AppDelegate::armedSessionOwnedByModule() const { return statusBoard().armedSessionOwnedByModule; }

void AppDelegate::takeOverSession(const std::string& by, std::optional<ArmSessionMode> mode) {
    selfArmController()->sessionTakenOver(by);
    if (!mode) return;
    armSessionMode = *mode;
    DiagnosticLog::log(by + " took over the armed session");
    refreshStatus();
    sessionEvents->publish(SessionEventInput::modeChanged(*mode));
}

void AppDelegate::refreshStatus() {
    if (moduleHub) {
        StatusStep refreshing{.phase = StatusStep::Phase::refreshing, .armed = isEnabled, .next = CoreNext::statusReads};
        moduleHub->step(refreshing);
    }
    refreshedState("status");
    // A controller made for this would only note that no session runs (the
    // status item's first refresh, before it is on the screen): it is made
    // at its first real use.
    if (selfArm_ || isEnabled) selfArmController()->sessionActivityChanged(isEnabled);
    if (statusItem_) {
        const StatusIconState state = statusIconState();
        const bool keepingAwake = StatusIcon::keepingAwake(state, openLidHolds_->any());
        statusItem_->refresh(state, statusIconTint(statusItem_->isDarkAppearance()), keepingAwake);
    }
}


