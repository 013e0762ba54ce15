#pragma once

// The application delegate: the one owner of the arming state and of the
// objects that feed it. Main-thread state only; closures handed to other
// objects hold it weakly and hop to the main queue before touching it.
//
// Definitions live one file per concern: AppDelegateArming.cpp (the arm and
// disarm routine and its retry), AppDelegateLid.cpp (lid edges),
// AppDelegatePower.cpp (power source and battery safety),
// AppDelegateSleepWake.cpp (thermal, sleep and wake), AppDelegateDisplays.cpp
// (display topology, panel switch-down), AppDelegateLidLock.cpp (lid-open lock
// and termination handoff), AppDelegateSleepWatch.cpp (sleep after disarm),
// AppDelegateLidGesture.cpp (arming by the lid gesture and the closing
// overlay), AppDelegateLaunch.cpp (bringing the arming core up),
// AppDelegateModuleSessions.cpp (what modules reach of the arming state).
//
// A module's state lives in its runtime, not here: the delegate's launch,
// lid, power and quit paths call the hub at their steps, and the hub calls
// the runtimes at once, in its order.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Displays/CGDisplay.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Workspace/WorkspaceNotifications.h"
#include "Platform/Dispatch/Executor.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"
#include "Quillmoor/Interface/LidGesture/VoidOverlay.h"
#include "RavoRez/LidGesture/LidProgressDriver.h"
#include "Quillmoor/App/Automation/AutomationChannel.h"
#include "Quillmoor/App/Automation/AutomationURL.h"
#include "Quillmoor/Arming/ArmRequest.h"
#include "Quillmoor/Arming/ArmingVocabulary.h"
#include "Quillmoor/Arming/BatterySafety.h"
#include "Quillmoor/Arming/HotKeyController.h"
#include "Quillmoor/Arming/InternalDisplayBrightness.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/LidReopenLockPolicy.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Arming/QuillmoorController.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/Arming/SessionEvents.h"
#include "Quillmoor/Arming/SleepAfterDisarmWatch.h"
#include "Quillmoor/Arming/SystemPowerObserver.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/OpenLidHolds.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuModel.h"
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"

class QMenu;
class NotificationCoalescer;
class AnalyticsClient;
class AcquisitionSurveyCoordinator;
class AcquisitionSurveyWindowController;
class SurveySending;
struct SurveySubmission;
class OnboardingTuneCoordinator;
class OnboardingWindowController;
class SettingsActions;
class SettingsWindowController;
class RelaunchAgentController;
class StatusMenuBuilder;


// Every runtime's notification categories, in registration order.
std::vector<UserNotificationCategory> moduleNotificationCategories(const std::vector<std::shared_ptr<ModuleRuntime>>& runtimes);

// The notices the owners of a session the unplug ended declare.
void postUnpluggedNotices(const SelfArmArbiter& arbiter, const std::set<SelfArmOwner>& owners);

class AppDelegate : public std::enable_shared_from_this<AppDelegate>, public AutomationConfigurationHost,
                    public StatusItemAnchoring {
public:
    static std::shared_ptr<AppDelegate> make();
    ~AppDelegate();

    // ---- the launch
    // The set-up (user interface, defaults, the status item) runs at once;
    // the hub, the survey and the status menu's content on the next turn of
    // the main queue, followed by the core. The onboarding gate has the
    // set-up done before it shows, a click on the status item the whole
    // launch before it is answered.
    void applicationDidFinishLaunching();
    void completeLaunchSetUp();
    // What the launch set-up left until the status item is up; nothing when
    // it left nothing or it is done.
    void completeSetUpBehindStatusItem();
    // That and the launch core, when still to come.
    void completeLaunchBehindStatusItem();
    // The live answers of the built-in modules' access and turn-on hooks.
    void fillBuiltInModuleEnvironment();
    void runLaunchCore();
    void installModuleHub();
    void initialExplicitDisarm();
    // The arming core's share of the launch on its own, for tests that need
    // no process-wide state (pid file, signal hooks): false when the root
    // domain cannot be opened.
    bool startArmingCore();
    bool openKernelFlagController();
    void startSystemPowerObserver();
    void startThermalObservation();
    void startWorkspaceObservers();
    void startPowerSourceAndLidObservers();
    // The Option + Option chord toggles arming from anywhere.
    void setUpHotKeys();
    void startAlwaysOnSelfArm(bool afterUncleanExit);
    // The shared helper client's quiet check and ready notice.
    void hookHelperClient();

    // ---- onboarding (AppDelegateOnboarding.cpp)
    // The first-run onboarding window: made once, shown on every call.
    void showOnboardingGate();
    // The gate's close handler: the onboarding counts as completed.
    void onboardingWindowClosed();
    // The onboarding replayed in review mode (the About pane's guide).
    void showWelcomeGuide();
    // The launch shows the gate: not completed, no gate yet, not launched
    // to open a URL.
    bool onboardingGateDue() const;
    // Set by main when the process was started to open URLs: the launch then
    // shows no onboarding gate.
    void setLaunchedToOpenURL(bool launched) { launchedToOpenURL = launched; }
    // Tuning mode replaces the launch: only its window is shown.
    void showTuningMode();
    // The analytics client the onboarding records consent with (`analytics`).
    std::shared_ptr<AnalyticsClient> onboardingAnalytics();

    // ---- status item and menu
    // Creates the status item in the menu-bar strip (needs a QApplication).
    void installStatusItem(StatusItemController::MenuFill menuFill = StatusItemController::MenuFill::atOnce);
    void rebuildStatusMenu(QMenu& menu, const std::string& reason);
    void quickToggleArmed();
    // The menu-bar icon windows point at; none before the status item is installed.
    StatusItemController* statusItem() const override { return statusItem_.get(); }

    // ---- the runtimes' rows in the status menu and their session claims
    // Asked now; empty without a hub.
    ModuleStatusBoard statusBoard() const;
    // An open menu's row follows the runtime's change.
    void menuRowChanged(ModuleMenuRowKind kind);

    // ---- automation
    AutomationResult performAutomation(bool arm, bool interactive, AutomationArmKind source);
    void armForNextClose();
    // The arm argument of a toggle.
    bool toggleArms() const;
    void openAutomationURLs(const std::vector<std::string>& urls);
    void performAutomationRequest(const AutomationRequest& request);
    void drainPendingAutomationRequests();
    void requestNotificationPermissionOnce();

    // ---- windows (AppDelegateSettings.cpp)
    // The Settings window, made on first use and kept for the process.
    void showSettingsWindow();
    // Builds the Settings window unshown, for its first open.
    void prepareSettingsWindow();
    // Settings on a module's page; the catalog for an id that names none.
    void showModulePage(const std::string& moduleID);
    std::shared_ptr<SettingsActions> settingsActions();
    void handleConfigureResult(const AutomationConfigurationError& error);
    void showConfigureFailureAlert(const std::string& message);
    bool lowBatteryDisarm() const override;
    void setLowBatteryDisarm(bool on) override;

    // ---- notifications
    void installNotificationPresenter();
    void registerNotificationCategories();
    void routeNotificationResponses();
    void handleNotificationResponse(const UserNotificationResponse& response);

    // ---- recovery and termination
    void quitForTerminationSignal();
    void crashRecoveryUnavailable(const std::string& reason);
    // The pid file is what the watchdog and the next launch judge a crash
    // by: without it nothing recovers an armed Mac, so its write is retried
    // until it lands and arming waits for it.
    void writePidFile();
    // True when the pid record is in place (written now if it was owed).
    bool ensurePidFile();
    // While armed, the watchdog is checked for and registered again when
    // it is gone.
    void followRelaunchProtection();
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // ---- the arm and disarm routine
    // A session is armed now.
    bool isArmed() const { return isEnabled; }
    // The clear of the lid-sleep flag is still owed after a failed disarm.
    bool kernelRestoreOwed() const { return kernelRestorePending; }
    StateChangeOutcome setArmed(const ArmRequest& request);
    // Runs `change` inside the module hub's core-transition bracket.
    void withCoreTransition(const std::function<void()>& change);
    // The disarm routine on its own: true when the flag clear was confirmed.
    bool disarmRoutine(const SessionEndReason& reason, bool keepsPanel);
    void disarmFromMenu();
    // The running session leaves the self-arming modules for the module `by`;
    // with a mode it goes on in that mode as that module's own: no arm or
    // disarm runs.
    void takeOverSession(const std::string& by, std::optional<ArmSessionMode> mode);
    // A module armed the session or took it over as its own (the runtimes answer).
    bool armedSessionOwnedByModule() const;
    void kernelRestoreRetryFired();
    void kernelRestoreConfirmed();
    void scheduleKernelRestoreRetry();
    void enterVisibleRetryState();
    void presentDisplayCheckResult(bool paused, DisplayCheckPresentation presentation);
    StatusIconState statusIconState() const;
    StatusIconTint statusIconTint(bool darkAppearance) const;
    bool clearKernelFlag(bool keepingTransitionProtection);
    bool reapplyKernelFlag();
    void refreshStatus();
    void syncLidGesture();

    // ---- lid edges
    void lidStateChanged(LidHardwareEvent event);
    void closedLidDisplaysChanged();
    void requestScreenLock(ScreenLockTrigger trigger, bool panelKeptOn);
    std::optional<bool> readLidClosed() const;

    // ---- power source and battery safety
    void powerSourceChanged();
    void powerSourceChangedWhileArmed(const std::optional<std::string>& from, const std::string& to);
    void reapplyArmedState(const std::string& logLine);

    // ---- thermal, sleep and wake
    void thermalStateChanged();
    void systemDidWake();
    void systemWillSleep();
    void screensDidWake();
    void screensDidSleep();
    void lowPowerModeChanged();
    void systemPowerEvent(const SystemPowerObserver::Event& event);
    void presentSleepInterruptionPopup();

    // ---- displays
    void displayConfigurationChanged();
    void switchDownDisplay(const std::string& trigger);

    // ---- lid-open lock and termination handoff
    void applyLidReopenLockAction(const LidReopenLockAction& action, ScreenLockTrigger trigger);
    void lidOpenLockPoll(const std::string& generation, uint64_t deadlineAwakeNanos);
    void lidOpenLockConfirmed(bool sent, const std::string& generation);
    void cancelPendingLidOpenLock(const std::string& reason);
    enum class TerminateReply { now, cancel, later };
    TerminateReply applicationShouldTerminate();
    // The application's answer to a `later` reply, called with true when the
    // deferred termination may go ahead.
    void setTerminationReply(std::function<void(bool)> reply) { replyToApplicationShouldTerminate = std::move(reply); }
    void replyToPendingTermination();
    void terminationHandoffDeadlineFired();
    void terminationLockCheck();

    // ---- sleep after disarm
    void startSleepAfterDisarmWatch(bool owed, bool pausing);
    void cancelSleepAfterDisarmWatch(const std::string& reason);
    void sleepAfterDisarmCheck(const SleepAfterDisarmWatch::Outcome& outcome);
    static SleepAfterDisarmWatch::Clocks readClocks();

    // ---- lid gesture
    // Makes the driver (none without a hinge sensor, and then no overlay
    // either) and the overlay, and installs their callbacks.
    using LidDriverFactory = std::function<std::shared_ptr<LidProgressDriver>(LidProgressDriver::Progress)>;
    void startLidGesture(const LidDriverFactory& makeDriver = LidProgressDriver::make);
    void lidGestureActivated(bool activated);
    void armedCloseChanged(bool engaged);
    void gestureStalledMidClose();
    void gestureStallGraceExpired();
    void cancelStallGrace(const std::string& reason);
    void cancelUnfinishedGestureArm();
    VoidAccent voidOverlayPalette() const;
    void overlayProgressSample(double progress);
    // The system's Reduce Motion display option.
    static bool reduceMotion();

    // ---- location services (AppDelegateArmOnWiFi.cpp)
    // Location Services decisions reach the modules as an availability change.
    void observeLocationAuthorization();

    // ---- module framework
    ModuleHost& moduleHostRole();
    // The role as module runtimes keep it (weakly).
    std::weak_ptr<ModuleHost> moduleHostReference();
    std::shared_ptr<SelfArmController> selfArmController();
    SessionEndingPath sessionEndingPath(bool defersDuringCoreTransition);
    void forwardSessionEventToHub(const std::vector<SessionEventKind>& kinds);
    // The runtimes that follow the lid inside the core's handling: started
    // once the kernel-flag controller exists, then told of every edge.
    void startCoreLidFollowers();
    void tellCoreLidFollowers(bool closed);
    // The runtimes' steps the core takes at several places: the state
    // refreshed (`reason` says where), the closed lid's panel let go.
    void refreshedState(const std::string& reason);
    void releaseClosedLidPanel(const std::string& reason);

    // ---- module-driven sessions
    SelfArmController::Environment makeSelfArmEnvironment();
    bool selfArmIsReady() const;
    bool selfArmAlwaysOnModuleOn() const;
    SelfArmWorld selfArmWorld() const;
    std::string selfArmArm();
    void selfArmEnd(const ArmEndReason& reason);
    bool selfArmAlwaysOnHoldsOnBattery() const;
    void selfArmEndForUnplug();
    // The disarm routine inside the core-transition bracket, for endings a
    // module asks for: true when the flag clear was confirmed.
    bool endSessionForModule(const ArmEndReason& reason);
    // The switch the self-arm triggers declare to be held by (on, released,
    // arms on battery), read now through the self-arm controller.
    SelfArmController::SwitchHold selfArmSwitchHold() const;
    void setModuleScreenLockPolling(bool polling);
    void pollModuleScreenLock();
    StatusMenuState statusMenuState(const std::set<ModuleMenuSlot>& moduleSlots) const;

    // ---- analytics
    // Granted under the current consent version (what the settings switch shows).
    bool analyticsConsentGranted() const;

    // ---- acquisition survey
    // Made by the launch set-up; offers the survey once per user.
    void setUpAcquisitionSurvey(std::shared_ptr<SurveySending> sender);
    // No onboarding window, no modal window and no window with a sheet.
    bool surveyIsReadyToPresent() const;
    // Closes a survey window still open and shows a new one.
    void surveyPresent(std::function<void(const SurveySubmission&)> send);
    // The close handler of the survey window made by `surveyPresent`.
    void surveyWindowClosed(const AcquisitionSurveyWindowController* controller);

private:
    // Tests reach the state no event sets up through their one probe.
    friend class AppDelegateTestProbe;
    // The module host role and the Settings window's actions, over the
    // delegate's state.
    class HostRole;
    class SettingsActionsRole;

    AppDelegate();
    // Runs `work` on the main queue with the delegate, if it still exists.
    std::function<void(std::function<void(AppDelegate&)>)> onMain();
    Dispatch::Executor mainExecutor() const;
    // The main queue, with a burst of `channel`'s notifications folded into one delivery.
    Dispatch::Executor coalescedMainExecutor(const std::string& channel);
    // The main queue, for messages of `kind` in the ordered sequence `sequence`
    // (sleep and wake): a superseded delivery that still waits is dropped.
    Dispatch::Executor sequencedMainExecutor(const std::string& sequence, const std::string& kind);
    void recordProblem(SessionProblemClass problemClass, SessionProblem problem);
    void armedPowerCheck(const std::function<void()>& logSuccess, const std::optional<std::string>& from,
                         const std::optional<std::string>& to, const std::optional<std::string>& fixedLine);
    void restoreBrightnessUnlessLockPending(const std::string& reason);
    // "pmset displaysleepnow", recording each run as the application's own.
    void runDisplaySleep();
    // Follows the Always On policy's last on-battery reading; true when the Mac was plugged in.
    bool trackAlwaysOnBattery();
    void postThermalDisarmNotice(ThermalPressure pressure);

    // ---- the launch
    std::unique_ptr<HotKeyController> hotKeyController;

    // ---- onboarding
    std::shared_ptr<OnboardingWindowController> onboardingWC;
    std::shared_ptr<OnboardingWindowController> reviewWC;
    std::shared_ptr<OnboardingTuneCoordinator> tuneCoordinator;
    bool launchedToOpenURL = false;

    // ---- status item and menu
    std::unique_ptr<StatusMenuBuilder> statusMenuBuilder;
    std::unique_ptr<StatusItemController> statusItem_;
    bool setUpBehindStatusItemPending_ = false;
    bool launchCorePending_ = false;

    // ---- windows
    std::unique_ptr<SettingsWindowController> settingsWC;
    // Built while the launch is idle, until the first open takes it.
    std::unique_ptr<SettingsWindowController> preparedSettingsWC_;
    std::shared_ptr<SettingsActions> settingsActions_;
    std::vector<AutomationRequest> pendingAutomationRequests;
    std::unique_ptr<AutomationChannel::Server> automationChannel;
    // Shows the configure-failure alert; replaceable so tests can read it.
    std::function<void(const std::string& message)> presentConfigureFailureAlert;

    // ---- notifications
    std::shared_ptr<NotificationForegroundPresenter> notificationPresenter = std::make_shared<NotificationForegroundPresenter>();

    // ---- recovery and termination
    std::shared_ptr<RelaunchAgentController> relaunchAgent;
    bool pidFileOwed = false;
    Dispatch::Timer pidFileRetryTimer;
    Dispatch::Timer relaunchAgentCheckTimer;

    // ---- lid-open lock and termination handoff
    std::function<void(bool)> replyToApplicationShouldTerminate;

    // ---- lid gesture
    std::shared_ptr<VoidOverlay> voidOverlay;
    std::shared_ptr<LidProgressDriver> lidDriver;
    Dispatch::Timer stallGraceTimer;


    // ---- location services
    std::unique_ptr<CoreLocation::AuthorizationObserver> locationAuthorizationObserver;

    // ---- module-driven sessions
    Dispatch::Timer moduleScreenLockTimer;

    // ---- arming state
    std::unique_ptr<QuillmoorController> quillmoor;
    std::unique_ptr<LidObserver> lidObserver;
    std::unique_ptr<InternalDisplayBrightnessController> internalDisplayBrightness;
    LidReopenLockPolicy lidReopenLockPolicy;
    std::string lidReopenLockGeneration;
    Dispatch::Timer lidReopenLockTimer;
    bool pendingTerminationReply = false;
    Dispatch::Timer terminationHandoffTimer;
    ArmSessionMode armSessionMode = ArmSessionMode::oneClose;
    MacOSSessionLockRequester macOSSessionLockRequester;
    std::unique_ptr<PowerSourceObserver> powerSourceObserver;
    std::optional<std::string> lastProvidingPowerSource;
    std::unique_ptr<SystemPowerObserver> systemPower;
    SleepAfterDisarmWatch sleepAfterDisarmWatch;
    Dispatch::Timer sleepAfterDisarmTimer;
    bool sleepWatchOwedAfterRestore = false;
    bool reconciledThisWake = false;
    std::unique_ptr<Foundation::ThermalStateObserver> thermalStateObserver;
    std::optional<ThermalPressure> lastThermalPressure;
    ClosedLidDisplayHold closedLidDisplayHold = ClosedLidDisplayHold::none;
    std::optional<std::string> lastLoggedDisplaySummary;
    std::optional<std::string> lastLoggedClosedLidFollow;
    // The one analytics client of the process: consent and session problems.
    std::shared_ptr<AnalyticsClient> analytics;

    // ---- acquisition survey
    std::shared_ptr<AcquisitionSurveyCoordinator> surveyCoordinator;
    std::shared_ptr<AcquisitionSurveyWindowController> surveyWC;
    UpdaterController updater;
    // The display warnings under the status item.
    std::shared_ptr<QuillmoorPopupPresenter> additionalDisplayWarningPresenter = QuillmoorPopupPresenter::make();

    // ---- the arm and disarm state
    // Armed.
    bool isEnabled = false;
    bool kernelRestorePending = false;
    Dispatch::Timer kernelRestoreRetryTimer;
    double kernelRestoreRetryDelay = 1.0;
    bool didFullyClose = false;
    bool gestureCreatedArm = false;
    bool armedClosePlaying = false;
    std::optional<int> lastBatteryPercent;
    std::optional<bool> lastOnBattery;
    BatteryPercentTrail batteryPercentTrail;
    int missingBatteryPercentSamples = 0;
    std::optional<DisplaySleepRequest> lastDisplaySleepRequest;
    std::optional<std::string> pendingSleepInterruptionID;

    // ---- the launch and the quit sequence
    bool isDuplicateInstance = false;
    // Set as the quit sequence starts: from then on nothing arms, re-applies
    // the lid-sleep flag or starts a session.
    bool quitSequenceBegun = false;
    // The launch core's steps by name, in the order they ran.
    std::vector<std::string> launchSteps;
    // The launch stopped because the root power domain could not be opened.
    bool launchStoppedWithoutController = false;
    bool recoveredUncleanExit = false;
    std::shared_ptr<SessionEvents> sessionEvents;
    std::shared_ptr<ModuleRuntimeHub> moduleHub;
    // What keeps the Mac awake with the lid open, made before the hub: its
    // runtimes claim it and the core ends the claims.
    std::shared_ptr<OpenLidHolds> openLidHolds_ = OpenLidHolds::make();

    // ---- made by the launch
    std::shared_ptr<SelfArmController> selfArm_;
    std::shared_ptr<ModuleHost> hostRole_;
    std::vector<CoreLidFollower> coreLidFollowers_;
    bool coreLidFollowersStarted_ = false;
    std::unique_ptr<CG::ScreenParametersObserver> displayObserver_;
    std::vector<std::unique_ptr<Workspace::NotificationObserver>> workspaceObservers_;
    // Folds bursts of the screen, power-source, thermal and lid notifications,
    // and of sleeps and wakes.
    std::shared_ptr<NotificationCoalescer> coalescer_;
};
