// Thermal pressure, system sleep and wake, display sleep and wake.

#include <filesystem>
#include <unistd.h>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/ProcessPath.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

// Both wake paths, systemDidWake and screensDidWake, come through here. In any phase but idle the
// restore is skipped and nothing here queues another try; the next call tests the phase afresh.
void AppDelegate::restoreBrightnessUnlessLockPending(const std::string& reason) {
    if (lidReopenLockPolicy.phase != LidReopenLockPolicy::Phase::idle) {
        DiagnosticLog::log("built-in display brightness restore deferred (" + reason + "); privacy handoff remains pending");
    } else {
        (void)internalDisplayBrightness->restore(reason);  // decides nothing here: logged inside, a failure noticed too
    }
}

void AppDelegate::thermalStateChanged() {
    const ThermalPressure pressure = Thermal::fromProcessState(Foundation::processThermalState());
    // A repeat of the last pressure stops here, so each change is logged, published and acted on
    // once. The first reading has nothing to match and goes through.
    if (lastThermalPressure && *lastThermalPressure == pressure) return;
    const auto old = lastThermalPressure;
    lastThermalPressure = pressure;
    withCoreTransition([&] {
        DiagnosticLog::log(std::string("thermal state changed ") + (old ? Thermal::rawValue(*old) : "unknown") + " -> " +
                           Thermal::rawValue(pressure));
        const bool hot = Thermal::isHot(pressure);
        // Open-lid holds end on any hot reading, before the test of whether there is anything to
        // disarm.
        if (hot) openLidHolds_->endAll({OpenLidHoldEnding::Why::hot, {}});
        // Protection held by a transition counts like being armed: heat that arrives while
        // isEnabled is still false disarms all the same if the protection is held.
        const bool protectionHeld = quillmoor && quillmoor->transitionProtection().isHeld();
        if (!(hot && (isEnabled || protectionHeld))) {
            sessionEvents->publish(SessionEventInput::thermalInput(pressure));
            return;
        }
        DiagnosticLog::log(std::string("thermal safety triggered while armed (state ") + Thermal::rawValue(pressure) + "); disarming");
        cancelUnfinishedGestureArm();
        const bool confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::heat), false);
        // The notification tells the user that normal sleep is back, so it depends on the
        // confirmed result. The problem record and the thermal input below follow either way,
        // after the disarm has been tried.
        if (confirmed) {
            postLocalizedNotification("com.orvane.quillmoor.thermalDisarmed", "Quillmoor disarmed to let your Mac cool",
                                      localizedFormat("macOS reported %@ thermal pressure. Normal lid-close sleep has been restored.",
                                                      {Thermal::localizedTitle(pressure)}));
        } else {
            DiagnosticLog::log("thermal disarm: flag clear still failing after retry; flag may persist");
        }
        recordProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalDisarm);
        sessionEvents->publish(SessionEventInput::thermalInput(pressure));
    });
}

void AppDelegate::systemPowerEvent(const SystemPowerObserver::Event& event) {
    withCoreTransition([&] {
        if (event.kind == SystemPowerObserver::Event::Kind::willSleep) {
            // Cleared on the way down so that the coming wake re-applies the armed state again.
            // This handler and systemDidWake share the flag: whichever hears the wake first sets
            // it, and the other skips the work.
            reconciledThisWake = false;
            // Sleep came before the watch's timer fired, so the watch is settled here and the
            // timer cancelled. The start must be read before it is reset. A start at 1000.0 and an
            // event at 1012.4 give 12.4 s, logged as 12; a wall clock set back in between would
            // give a negative span, which is raised to 0.
            if (sleepAfterDisarmWatch.isPending()) {
                const double seconds = std::max(0.0, event.date - sleepAfterDisarmWatch.start->wall);
                sleepAfterDisarmWatch.start.reset();
                sleepAfterDisarmTimer.cancel();
                sleepAfterDisarmCheck({SleepAfterDisarmWatch::Outcome::Case::slept, seconds});
            }
            sessionEvents->publish(
                SessionEventInput::willSleep(readLidClosed().value_or(false), isEnabled, OnlineDisplay::externalDisplayOnline()));
            return;
        }
        // Every kind other than willSleep is handled as a wake from here on.
        if (isEnabled && !reconciledThisWake) {
            reconciledThisWake = true;
            reapplyArmedState("re-applied quillmoor flag after IOKit wake");
        }
        // Without a controller, or when the capabilities cannot be read, the wake counts as a full
        // one.
        const bool full = quillmoor ? readSystemCapabilities(quillmoor->rootDomain()).value_or(true) : true;
        sessionEvents->publish(SessionEventInput::didWake(full));
    });
}

void AppDelegate::systemDidWake() {
    withCoreTransition([&] {
        restoreBrightnessUnlessLockPending("system woke");
        if (isEnabled && !reconciledThisWake) {
            reconciledThisWake = true;
            reapplyArmedState("re-applied quillmoor flag after system wake");
        }
        if (moduleHub) {
            // The modules hear of the wake before the self-arm controller does; the step names
            // that as what comes next.
            WakeStep woke{.phase = WakeStep::Phase::system, .armed = isEnabled, .next = CoreNext::armByItself};
            moduleHub->step(woke);
        }
        const bool pluggedIn = trackAlwaysOnBattery();
        // One event carries one cause: a change to mains power found during this wake is reported
        // in place of the plain wake.
        selfArmController()->worldChanged(SelfArmEvent{pluggedIn ? SelfArmEvent::Case::pluggedIn : SelfArmEvent::Case::wake});
        const bool full = quillmoor ? readSystemCapabilities(quillmoor->rootDomain()).value_or(true) : true;
        sessionEvents->publish(SessionEventInput::didWake(full));
    });
}

void AppDelegate::systemWillSleep() {
    withCoreTransition([&] {
        reconciledThisWake = false;
        // Leaves only the transition's work; the flag above is cleared even without a controller,
        // whose root domain the reads below need.
        if (!quillmoor) return;
        DisplaySleepRequest::Record record;
        // Each property is taken only if it has the expected type; otherwise its field stays
        // empty. The process ID may come as an integer or a floating-point number.
        if (auto v = IOKit::IORegistryEntryCreateCFProperty(quillmoor->rootDomain(), IOKit::kIOPMLastSleepReasonKey); v && v->is_string())
            record.reason = v->get<std::string>();
        if (auto v = IOKit::IORegistryEntryCreateCFProperty(quillmoor->rootDomain(), IOKit::kIOPMSleepRequestedByPIDKey); v && v->is_number())
            record.requesterPID = static_cast<int32_t>(v->is_number_integer() ? v->get<int64_t>() : static_cast<int64_t>(v->get<double>()));
        if (auto v = IOKit::IORegistryEntryCreateCFProperty(quillmoor->rootDomain(), IOKit::kIOPMSleepWakeUUIDKey); v && v->is_string())
            record.sleepWakeUUID = v->get<std::string>();
        SleepInterruptionInputs in;
        in.armed = isEnabled;
        in.record = record;
        in.ownPID = static_cast<int32_t>(::getpid());
        in.lastDisplaySleepRequest = lastDisplaySleepRequest;
        in.now = Time::now().sinceReferenceDate;
        if (record.requesterPID) {
            if (auto app = Workspace::runningApplication(*record.requesterPID)) in.requesterBundleID = app->bundleIdentifier;
            in.requesterPath = Workspace::processPath(*record.requesterPID);
        }
        if (!isExternalSleepInterruption(in)) return;
        sessionEvents->publish(SessionEventInput::closedPartEnded(SessionEndReason::of(SessionEndReason::Case::slept)));
        // The first interruption is kept until its popup is shown. Later ones still publish their
        // event above, but neither replace the ID nor log again. Without a sleep-wake UUID,
        // requester 412 gives "pid:412".
        if (!pendingSleepInterruptionID) {
            pendingSleepInterruptionID = record.sleepWakeUUID.value_or("pid:" + std::to_string(*record.requesterPID));
            DiagnosticLog::log("armed session interrupted by external software sleep (requester pid " +
                               std::to_string(*record.requesterPID) + ")");
        }
    });
}

void AppDelegate::screensDidWake() {
    restoreBrightnessUnlessLockPending("screen woke");
    if (isEnabled) reapplyArmedState("re-applied quillmoor flag after display wake");
    if (moduleHub) {
        WakeStep woke{.phase = WakeStep::Phase::screens, .armed = isEnabled};
        moduleHub->step(woke);
    }
    // The popup waits for the displays to wake; systemDidWake does not show it.
    presentSleepInterruptionPopup();
}

void AppDelegate::screensDidSleep() {
    if (isEnabled) reapplyArmedState("re-applied quillmoor flag after display sleep");
}

void AppDelegate::lowPowerModeChanged() {
    if (isEnabled) reapplyArmedState("re-applied quillmoor flag after a Low Power Mode change");
}

void AppDelegate::presentSleepInterruptionPopup() {
    if (!pendingSleepInterruptionID) return;
    // Cleared before presenting, so several interruptions with the displays dark lead to one
    // popup. Only the ID's presence matters here, not its text.
    pendingSleepInterruptionID.reset();
    QuillmoorPopupPresenter::shared().presentDismissible(QuillmoorPopupContent::sessionInterrupted());
}
