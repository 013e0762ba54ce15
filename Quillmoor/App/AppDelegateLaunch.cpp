// Bringing the arming core up: the root domain, the observers, the thermal
// baseline and the explicit disarm that starts every run disarmed.

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Workspace/WorkspaceNotifications.h"
#include "Quillmoor/App/AppDelegate.h"
#include "QuillmoorCore/DiagnosticLog.h"

AppDelegate::~AppDelegate() = default;

bool AppDelegate::startArmingCore() {
    internalDisplayBrightness->restore("launch recovery");
    quillmoor = QuillmoorController::make();
    if (!quillmoor) {
        DiagnosticLog::log("launch ABORTED: could not open IOPMrootDomain connection");
        return false;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    sessionEvents->setReportObserver([weak](const std::vector<SessionEventKind>& kinds) {
        if (auto s = weak.lock()) s->forwardSessionEventToHub(kinds);
    });
    systemPower = SystemPowerObserver::make([weak](SystemPowerObserver::Event event) {
        if (auto s = weak.lock()) s->systemPowerEvent(event);
    });
    if (!systemPower) DiagnosticLog::log("IOKit system power port unavailable");

    const auto exec = mainExecutor();
    using Handler = void (AppDelegate::*)();
    const std::vector<std::pair<const char*, Handler>> workspace = {
        {Workspace::NSWorkspaceDidWakeNotification, &AppDelegate::systemDidWake},
        {Workspace::NSWorkspaceWillSleepNotification, &AppDelegate::systemWillSleep},
        {Workspace::NSWorkspaceScreensDidWakeNotification, &AppDelegate::screensDidWake},
        {Workspace::NSWorkspaceScreensDidSleepNotification, &AppDelegate::screensDidSleep},
    };
    for (const auto& [name, handler] : workspace) {
        workspaceObservers_.push_back(Workspace::addObserver(name, exec, [weak, handler = handler](const std::string&) {
            if (auto s = weak.lock()) ((*s).*handler)();
        }));
    }
    displayObserver_ = std::make_unique<CG::ScreenParametersObserver>(exec, [weak] {
        if (auto s = weak.lock()) s->displayConfigurationChanged();
    });
    thermalStateObserver = std::make_unique<Foundation::ThermalStateObserver>(exec, [weak] {
        if (auto s = weak.lock()) s->thermalStateChanged();
    });
    const ThermalPressure pressure = Thermal::fromProcessState(Foundation::processThermalState());
    lastThermalPressure = pressure;
    sessionEvents->publish(SessionEventInput::thermalInput(pressure));
    DiagnosticLog::log(std::string("thermal safety active (state ") + Thermal::rawValue(pressure) + ")");

    startPowerSourceAndLidObservers();
    // Every run starts disarmed, whatever an earlier one left behind.
    withCoreTransition([&] {
        setArmed(false, false, false, ArmSessionMode::oneClose, DisplayCheckPresentation::silent,
                 ArmEndReason::of(ArmEndReason::Case::stoppedEarly));
    });
    return true;
}

void AppDelegate::startPowerSourceAndLidObservers() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    powerSourceObserver = PowerSourceObserver::make(
        [weak] {
            if (auto s = weak.lock()) s->powerSourceChanged();
        },
        mainExecutor());
    lastProvidingPowerSource = providingPowerSourceType();
    sessionEvents->publish(SessionEventInput::powerInput({internalBatteryPercent(), isOnBatteryPower(), internalBatteryIsCharging()}));
    if (!lidObserver && quillmoor) {
        lidObserver = LidObserver::make(quillmoor->root, mainExecutor(), [weak](LidHardwareEvent event) {
            if (auto s = weak.lock()) s->lidStateChanged(event);
        });
    }
}
