// The launch: the set-up inside applicationDidFinishLaunching, then the
// launch core on the next turn of the main queue, in its fixed order.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Host/SharedReading.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Workspace/WorkspaceNotifications.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/LaunchMigrations.h"
#include "Quillmoor/App/LaunchRecovery.h"
#include "Quillmoor/App/MainMenu.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTuning.h"
#include "Quillmoor/Interface/Survey/SurveySender.h"
#include "Quillmoor/ModuleFramework/Helper/RelaunchAgentController.h"
#include "Quillmoor/App/Automation/Shortcuts.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

namespace {

std::string ownExecutablePath() { return Foundation::executablePath().value_or(std::filesystem::path()).string(); }

// The system power messages and the workspace's sleep and wake, in one order.
const char* sleepWakeSequence = "sleepWake";

const char* kernelRestoreFailedID = "com.orvane.quillmoor.kernelRestoreFailed";
const char* kernelRestoreFailedTitle = "Lid sleep could not be restored";
const char* kernelRestoreFailedBody =
    "Quillmoor is retrying. Until the warning icon clears, open the lid before leaving your Mac; restarting the Mac "
    "always resets this setting.";

}  // namespace

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    if (OnboardingTuning::shared().isEnabled()) {
        // Tuning replaces the whole launch: no status item, no kernel
        // connection, no pid file, no signal hook; only its window. Its
        // windows keep the key equivalents of any application: Ctrl+W
        // closes one, Ctrl+Q leaves the mode.
        MainMenu::install();
        showTuningMode();
        return;
    }
    // The helper daemon is started by launchd when its service is first
    // asked for.
    Launchd::installOnDemandStart();
    MainMenu::install();
    registerLaunchDefaults(*Preferences::Defaults::standard());
    runLaunchMigrations(*Preferences::Defaults::standard());
    completeLaunchSetUp();
}

void AppDelegate::completeLaunchSetUp() {
    fillBuiltInModuleEnvironment();
    observeLocationAuthorization();
    // The status item goes on the screen first: what it shows first needs
    // nothing more. The hub, the survey and the menu's content follow on the
    // next turn, ahead of the core; the onboarding gate needs them at once.
    setUpBehindStatusItemPending_ = true;
    launchCorePending_ = true;
    installStatusItem(StatusItemController::MenuFill::later);
    if (onboardingGateDue()) {
        completeSetUpBehindStatusItem();
        showOnboardingGate();
    }
    auto self = shared_from_this();
    Dispatch::Queue::main().async([self] { self->completeLaunchBehindStatusItem(); });
}

void AppDelegate::completeLaunchBehindStatusItem() {
    completeSetUpBehindStatusItem();
    if (!launchCorePending_) return;
    launchCorePending_ = false;
    runLaunchCore();
}

void AppDelegate::completeSetUpBehindStatusItem() {
    if (!setUpBehindStatusItemPending_) return;
    setUpBehindStatusItemPending_ = false;
    installModuleHub();
    setUpAcquisitionSurvey(WorkerSurveyClient::makeDefault());
    if (statusItem_) statusItem_->fillMenu();
    // The icon and its label as the hub sees them.
    refreshStatus();
}

void AppDelegate::installModuleHub() {
    if (moduleHub) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Every runtime once, in the built-in list's hub order, with the steps it joins.
    auto entries = makeModuleHubEntries(moduleHostReference());
    moduleHub = std::make_shared<ModuleRuntimeHub>(
        std::move(entries), [] { return isScreenLocked(); },
        [](const std::string& line) { DiagnosticLog::log(line); });
    // The host's own hold ender: a module that ends every open-lid hold ends the claims too.
    moduleHub->addOpenLidHoldEnder([holds = openLidHolds_](const std::string& reason) {
        holds->endAll({OpenLidHoldEnding::Why::endedByModule, reason});
    });
    // Module-driven sessions: the hub asks for the screen-lock poll.
    moduleHub->setScreenLockPollingObserver([weak](bool polling) {
        if (auto s = weak.lock()) s->setModuleScreenLockPolling(polling);
    });
    sessionEvents->setReportObserver([weak](const std::vector<SessionEventKind>& kinds) {
        if (auto s = weak.lock()) s->forwardSessionEventToHub(kinds);
    });
}

void AppDelegate::runLaunchCore() {
    // The Mac learns the URL schemes of a bundle whose application runs:
    // once its status item is up, before it counts as launched.
    if (const auto bundle = ServiceManagement::mainBundlePath(); bundle && !LaunchServices::registerApplication(*bundle))
        DiagnosticLog::log("launch: the bundle's URL schemes could not be registered (" + bundle->string() + ")");
    // The notification centre learns its delegate and the modules'
    // categories once the status item is up: both write the Mac's state,
    // and nothing is posted or answered before the launch core runs.
    installNotificationPresenter();
    registerNotificationCategories();
    routeNotificationResponses();
    // Each step's name as it runs: the order is the launch's contract.
    const auto step = [this](const char* name) { launchSteps.emplace_back(name); };
    step("checkPreviousRun");
    const LaunchRecoveryOutcome outcome = checkPreviousRun();
    if (outcome == LaunchRecoveryOutcome::anotherInstanceRunning) {
        DiagnosticLog::log("launch ABORTED: another live Quillmoor instance is running; exiting without touching shared state");
        isDuplicateInstance = true;
        Application::terminate();
        return;
    }
    recoveredUncleanExit = outcome == LaunchRecoveryOutcome::recoveredUncleanExit;
    step("launchRecovery");
    if (moduleHub) {
        HandBackStep handBack{.reason = "launch recovery", .next = CoreNext::openLidSleepControl};
        moduleHub->step(handBack);
    }
    (void)internalDisplayBrightness->restore("launch recovery");  // decides nothing here: logged inside, a failure noticed too
    step("startUpdater");
    updater.start();
    step("openKernelFlagController");
    if (!openKernelFlagController()) {
        launchStoppedWithoutController = true;
        Application::terminate();
        return;
    }
    step("startSystemPowerObserver");
    startSystemPowerObserver();
    step("startThermalObservation");
    startThermalObservation();
    // The runtimes that start from a stored switch (Agent Screen), before the
    // signal-ended session's marker may turn one off on a later turn.
    step("startPreferenceFeatures");
    if (moduleHub) {
        LaunchStep features{.phase = LaunchStep::Phase::preferenceFeaturesStart};
        moduleHub->step(features);
    }
    step("startWorkspaceObservers");
    startWorkspaceObservers();
    step("installTerminationSignalHandlers");
    auto self = shared_from_this();
    installTerminationSignalHandlers([self] { self->quitForTerminationSignal(); });
    step("writePidFile");
    writePidFile();
    prepareCrashRecord(static_cast<int32_t>(::getpid()), ownExecutablePath());
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    automationChannel = std::make_unique<AutomationChannel::Server>(
        [weak](const std::vector<std::string>& urls) {
            if (auto s = weak.lock()) s->openAutomationURLs(urls);
        },
        [weak](const std::string& name) -> std::string {
            const auto intent = shortcutIntentNamed(name);
            if (!intent) return "error unknown action " + name;
            const auto result = performShortcutIntent(*intent, weak.lock().get());
            return (result.error ? "error " : "ok ") + result.dialog;
        });
    DiagnosticLog::log(recoveredUncleanExit ? "launch (after previous unclean exit; restoration is rechecked below)" : "launch");
    step("consumeSignalEndedSessionMarker");
    if (consumeSignalEndedSessionMarker(*Preferences::Defaults::standard())) {
        DiagnosticLog::log("previous closed-lid session ended by a termination signal; agent screen access turned off");
        postLocalizedNotification("com.orvane.quillmoor.agentScreenAccessTurnedOff",
                                  "Quillmoor now turns the display off with the lid closed",
                                  "Your Mac logged out during the last closed-lid session. To let agents use the screen "
                                  "again, turn it back on in Settings.");
    }
    // After the pid file, so that the watchdog finds this instance to watch.
    step("registerRelaunchAgent");
    relaunchAgent = std::make_shared<RelaunchAgentController>([weak](const std::string& reason) {
        if (auto s = weak.lock()) s->crashRecoveryUnavailable(reason);
    });
    relaunchAgent->register_();
    step("startPowerSourceAndLidObservers");
    startPowerSourceAndLidObservers();
    step("startHotKey");
    setUpHotKeys();
    step("startLidGesture");
    startLidGesture();
    step("initialExplicitDisarm");
    initialExplicitDisarm();
    step("snapshotRestoreJournal");
    RestoreJournal::shared()->snapshotLastRun();
    // The runtimes that start before anything arms by itself (Caps Lock, the
    // user's switch) and hand back what the last run owes (Low Power While
    // Closed), in hub order.
    step("moduleHubCoreStarted");
    if (moduleHub) {
        LaunchStep started{.phase = LaunchStep::Phase::coreStarted, .next = CoreNext::hookHelperClient};
        moduleHub->step(started);
    }
    step("hookHelperClient");
    hookHelperClient();
    step("startAlwaysOnSelfArm");
    startAlwaysOnSelfArm(recoveredUncleanExit);
    // The user modules' kit is current before any module runs, so an agent
    // finds its documents and the tool's wrapper after the first launch.
    CustomModuleRegistry::shared().start();
    step("startModuleHub");
    if (moduleHub) moduleHub->start(readLidClosed().value_or(false));
    step("drainPendingAutomationRequests");
    drainPendingAutomationRequests();
    // Once launched, idle and the status item up: the Settings window's faces
    // (and with them the bundle's, registered at their first use) and the
    // window itself, unshown, so its first open does not wait for the font
    // database or for its panes to be built, nor the status item for either.
    const auto prepareSettings = [weak = weak_from_this()] {
        SettingsWindowController::prepareFaces();
        if (auto self = weak.lock()) self->prepareSettingsWindow();
    };
    if (statusItem_ && statusItem_->strip()) statusItem_->strip()->whenPainted(prepareSettings);
    else Dispatch::Queue::main().async(prepareSettings);
}

bool AppDelegate::startArmingCore() {
    (void)internalDisplayBrightness->restore("launch recovery");  // decides nothing here: logged inside, a failure noticed too
    if (!openKernelFlagController()) return false;
    startSystemPowerObserver();
    startThermalObservation();
    startWorkspaceObservers();
    startPowerSourceAndLidObservers();
    initialExplicitDisarm();
    return true;
}

bool AppDelegate::openKernelFlagController() {
    quillmoor = QuillmoorController::make();
    if (!quillmoor) {
        DiagnosticLog::log("launch ABORTED: could not open IOPMrootDomain connection");
        return false;
    }
    return true;
}

void AppDelegate::startSystemPowerObserver() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    sessionEvents->setReportObserver([weak](const std::vector<SessionEventKind>& kinds) {
        if (auto s = weak.lock()) s->forwardSessionEventToHub(kinds);
    });
    systemPower = SystemPowerObserver::make(
        [weak](SystemPowerObserver::Event event) {
            // Each sleep and wake reads the Mac once, whatever its handlers ask.
            const Host::SharedReadScope oneReading;
            if (auto s = weak.lock()) s->systemPowerEvent(event);
        },
        [this](SystemPowerObserver::Event::Kind kind) {
            return sequencedMainExecutor(sleepWakeSequence, kind == SystemPowerObserver::Event::Kind::willSleep ? "power willSleep" : "power hasPoweredOn");
        });
    if (!systemPower) DiagnosticLog::log("IOKit system power port unavailable");
}

void AppDelegate::startThermalObservation() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    thermalStateObserver = std::make_unique<Foundation::ThermalStateObserver>(coalescedMainExecutor("thermal"), [weak] {
        if (auto s = weak.lock()) s->thermalStateChanged();
    });
    const ThermalPressure pressure = Thermal::fromProcessState(Foundation::processThermalState());
    lastThermalPressure = pressure;
    sessionEvents->publish(SessionEventInput::thermalInput(pressure));
    DiagnosticLog::log(std::string("thermal safety active (state ") + Thermal::rawValue(pressure) + ")");
}

void AppDelegate::startWorkspaceObservers() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    using Handler = void (AppDelegate::*)();
    const std::vector<std::pair<const char*, Handler>> workspace = {
        {Workspace::NSWorkspaceDidWakeNotification, &AppDelegate::systemDidWake},
        {Workspace::NSWorkspaceWillSleepNotification, &AppDelegate::systemWillSleep},
        {Workspace::NSWorkspaceScreensDidWakeNotification, &AppDelegate::screensDidWake},
        {Workspace::NSWorkspaceScreensDidSleepNotification, &AppDelegate::screensDidSleep},
    };
    for (const auto& [name, handler] : workspace) {
        // A burst of screen sleeps or wakes re-applies once; system sleeps and
        // wakes keep their order, a cycle the Mac has gone through again
        // while its first one still waits counting once.
        const bool screens = handler == &AppDelegate::screensDidWake || handler == &AppDelegate::screensDidSleep;
        const auto queue = screens ? coalescedMainExecutor(name) : sequencedMainExecutor(sleepWakeSequence, name);
        workspaceObservers_.push_back(Workspace::addObserver(name, queue, [weak, handler = handler](const std::string&) {
            const Host::SharedReadScope oneReading;
            if (auto s = weak.lock()) ((*s).*handler)();
        }));
    }
    displayObserver_ = std::make_unique<CG::ScreenParametersObserver>(coalescedMainExecutor("displays"), [weak] {
        if (auto s = weak.lock()) s->displayConfigurationChanged();
    });
}

void AppDelegate::startPowerSourceAndLidObservers() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Only what is missing: the arm calls this too, and replacing a working
    // observer would lose the edges meanwhile (or, when the replacement
    // fails, the battery safety), and could end it inside its own callback.
    if (!powerSourceObserver) {
        powerSourceObserver = PowerSourceObserver::make(
            [weak] {
                if (auto s = weak.lock()) s->powerSourceChanged();
            },
            coalescedMainExecutor("powerSource"));
        lastProvidingPowerSource = providingPowerSourceType();
        sessionEvents->publish(SessionEventInput::powerInput({internalBatteryPercent(), isOnBatteryPower(), internalBatteryIsCharging()}));
    }
    // Before the lid observer: a launch with the lid closed is followed at once.
    startCoreLidFollowers();
    if (!lidObserver && quillmoor) {
        // The lid handler reads the lid afresh, so a burst of edges folds into one reading.
        lidObserver = LidObserver::make(quillmoor->rootDomain(), coalescedMainExecutor("lid"), [weak](LidHardwareEvent event) {
            if (auto s = weak.lock()) s->lidStateChanged(event);
        });
        // Closed before we started watching: no edge will come to say so.
        if (lidObserver && readLidClosed() == std::optional<bool>(true)) sessionEvents->publish(SessionEventInput::lidClosed(false));
    }
}

void AppDelegate::hookHelperClient() {
    auto client = PrivilegedHelperClient::shared();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    client->isQuietForReregistration = [weak] {
        auto s = weak.lock();
        if (!s || !s->moduleHub || s->isEnabled || !s->lidObserver) return false;
        if (s->readLidClosed() != std::optional<bool>(false)) return false;
        return s->moduleHub->isQuietForReregistration();
    };
    client->onHelperBecameReady = [weak] {
        auto s = weak.lock();
        if (!s || !s->moduleHub) return;
        s->moduleHub->helperBecameReady();
        s->refreshedState("helper ready");
    };
}

// The self-arm controller's launch serves every trigger, not Always On alone:
// the launch event and the power source a plug-in is told from (which ends
// every trigger's pause until the next plug-in).
void AppDelegate::startAlwaysOnSelfArm(bool afterUncleanExit) {
    // The first power-source change must already see a plug-in as one.
    selfArmController()->startTrackingPowerSource(isOnBatteryPower());
    // After an unclean exit nothing arms by itself at launch.
    selfArmController()->launch(afterUncleanExit);
}

// Whatever a crash left, the kernel flag, the assertions and the stored
// state start disarmed. Nothing can have armed yet.
void AppDelegate::initialExplicitDisarm() {
    auto hub = moduleHub;
    if (hub) hub->beginCoreTransition();
    cancelStallGrace("arm state changed");
    closedLidDisplayHold = ClosedLidDisplayHold::none;
    if (hub) hub->runPreEndingHooks(SessionEndReason::of(SessionEndReason::Case::stoppedEarly));
    if (hub) {
        HandBackStep handBack{.armed = isEnabled, .reason = "disarmed", .next = CoreNext::giveLidSleepBack};
        hub->step(handBack);
    }
    (void)internalDisplayBrightness->restore("disarmed");  // decides nothing here: logged inside, a failure noticed too
    const bool confirmed = clearKernelFlag(false);
    isEnabled = false;
    armSessionMode = ArmSessionMode::oneClose;
    Preferences::Defaults::standard()->set(AppSettings::quillmoorEnabledKey, false);
    if (!confirmed) {
        sleepWatchOwedAfterRestore = false;
        DiagnosticLog::log("disarm FAILED: kernel flag clear not confirmed; entering visible retry state");
        kernelRestorePending = true;
        kernelRestoreRetryDelay = 1.0;
        postLocalizedNotification(kernelRestoreFailedID, kernelRestoreFailedTitle, kernelRestoreFailedBody);
        scheduleKernelRestoreRetry();
        refreshStatus();
        sessionEvents->publish(SessionEventInput::restorePendingInput(true));
        recordProblem(SessionProblemClass::failure, SessionProblem::kernelRestoreFailed);
    }
    refreshStatus();
    if (hub) hub->endCoreTransition();
}

void AppDelegate::quitForTerminationSignal() {
    alarm(0);
    DiagnosticLog::log("termination signal received; quitting cleanly");
    auto defaults = Preferences::Defaults::standard();
    if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::lidClosed && moduleHub) {
        PanelStep atSignal{.phase = PanelStep::Phase::atSignal, .armed = isEnabled, .next = CoreNext::quit};
        moduleHub->step(atSignal);
        if (atSignal.mayBeHeld) defaults->set(AppSettings::closedLidSessionEndedBySignalKey, true);
    }
    Application::terminate();
}

void AppDelegate::crashRecoveryUnavailable(const std::string& reason) {
    const std::string body = localizedFormat(
        "%@ Quillmoor still restores lid sleep on normal disarm and quit; restart the Mac after a forced kill if lid behavior looks wrong.",
        {reason});
    postLocalizedNotification("com.orvane.quillmoor.crashRecoveryUnavailable", "Crash recovery is not active", body);
}

void AppDelegate::setUpHotKeys() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    hotKeyController = std::make_unique<HotKeyController>([weak] {
        Dispatch::Queue::main().async([weak] {
            if (auto s = weak.lock()) s->quickToggleArmed();
        });
    });
    hotKeyController->start();
}
