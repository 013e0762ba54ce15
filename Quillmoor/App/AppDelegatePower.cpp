// Power-source changes and the battery safety of an armed session.

#include "Platform/Preferences/Preferences.h"
#include "Platform/Host/SharedReading.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"

// A power-source change runs as one core transition: the self-arm controller takes the reading,
// the hub hears that the source is changing, an armed session is checked, a plug-in may then arm
// one, and the hub, the status and the session events get the result. The armed check records the
// battery sample, lets decideArmedPowerAction choose, and either disarms or sets the kernel flag
// again. Its samples stay in the delegate between calls, so each reading is judged against the one
// before. The two executors share one coalescer, made by whichever is asked for first.
bool AppDelegate::trackAlwaysOnBattery() {
    return selfArmController()->powerSourceRead(isOnBatteryPower());
}

Dispatch::Executor AppDelegate::coalescedMainExecutor(const std::string& channel) {
    if (!coalescer_) coalescer_ = NotificationCoalescer::make(mainExecutor());
    // Each delivery reads the Mac once, however many of its handlers ask.
    return [deliver = coalescer_->channel(channel)](std::function<void()> work) {
        deliver([work = std::move(work)] {
            const Host::SharedReadScope oneReading;
            work();
        });
    };
}

Dispatch::Executor AppDelegate::sequencedMainExecutor(const std::string& sequence, const std::string& kind) {
    if (!coalescer_) coalescer_ = NotificationCoalescer::make(mainExecutor());
    return coalescer_->sequence(sequence, kind);
}

void AppDelegate::powerSourceChanged() {
    // Nothing here changes the power source: one reading serves the whole handler.
    const PowerSourceReadScope oneReading;
    withCoreTransition([&] {
        auto controller = selfArmController();
        const bool onBattery = isOnBatteryPower();
        const bool pluggedIn = trackAlwaysOnBattery();
        if (moduleHub) {
            // Sent before anything acts, so the hub sees the state the change found. An armed
            // session announces batteryChecks; an unarmed one announces armByItself when pluggedIn
            // is true, otherwise nothing.
            PowerStep changing{.phase = PowerStep::Phase::sourceChanging, .armed = isEnabled,
                               .next = isEnabled ? CoreNext::batteryChecks
                                                 : (pluggedIn ? CoreNext::armByItself : CoreNext::nothing),
                               .pluggedIn = pluggedIn, .onBattery = onBattery, .percent = internalBatteryPercent()};
            moduleHub->step(changing);
        }
        // Copied out before the field is overwritten, because the armed check needs both the old
        // source and the new one for its log line.
        const auto old = lastProvidingPowerSource;
        const std::string now = providingPowerSourceType();
        lastProvidingPowerSource = now;
        // Comes before the plug-in event, so a session which that event arms is not put through
        // the armed check in the same pass.
        if (isEnabled) powerSourceChangedWhileArmed(old, now);
        if (pluggedIn) controller->worldChanged(SelfArmEvent{SelfArmEvent::Case::pluggedIn});
        if (moduleHub) {
            // Armed state, source and percentage are read again rather than reused from the first
            // step: the check may have disarmed and the plug-in event may have armed in between.
            PowerStep handled{.phase = PowerStep::Phase::sourceHandled, .armed = isEnabled, .pluggedIn = pluggedIn,
                              .onBattery = isOnBatteryPower(), .percent = internalBatteryPercent()};
            moduleHub->step(handled);
        }
        refreshedState("power source");
        sessionEvents->publish(SessionEventInput::powerInput({internalBatteryPercent(), isOnBatteryPower(), internalBatteryIsCharging()}));
    });
}

void AppDelegate::powerSourceChangedWhileArmed(const std::optional<std::string>& from, const std::string& to) {
    armedPowerCheck({}, from, to, std::nullopt);
}

// Not only a re-apply: the full battery decision runs first and may end the session. The given
// line is logged only when the flag was set again.
void AppDelegate::reapplyArmedState(const std::string& logLine) { armedPowerCheck({}, std::nullopt, std::nullopt, logLine); }

void AppDelegate::armedPowerCheck(const std::function<void()>&, const std::optional<std::string>& from,
                                  const std::optional<std::string>& to, const std::optional<std::string>& fixedLine) {
    // reapplyArmedState opens no scope of its own, so without this one the percentage and the
    // source could come from different readings.
    const PowerSourceReadScope oneReading;
    ArmedPowerInputs in;
    in.percent = internalBatteryPercent();
    in.onBattery = isOnBatteryPower();
    // The previous values must be taken before the fields are overwritten below, or the decision
    // would compare the new reading with itself.
    in.previousPercent = lastBatteryPercent;
    in.previousOnBattery = lastOnBattery;
    in.previousTrail = batteryPercentTrail;
    // A missing percentage leaves the last known one and the trail as they were, so a gap does not
    // wipe out what the next reading is compared with.
    if (in.percent) {
        lastBatteryPercent = in.percent;
        batteryPercentTrail.move(*in.percent);
    }
    lastOnBattery = in.onBattery;
    // Counts readings in a row that are on battery and lack a percentage: two such readings give
    // 1, then 2. A reading with a percentage, or one on the charger, sets it back to 0.
    missingBatteryPercentSamples = (!in.percent && in.onBattery) ? missingBatteryPercentSamples + 1 : 0;
    in.missingSamples = missingBatteryPercentSamples;
    // The sample above is recorded even when nothing is armed or the quit has begun; only the
    // decision and its actions stop here.
    if (!isEnabled || quitSequenceBegun) return;

    auto prefs = Preferences::Defaults::standard();
    in.lowBatteryDisarm = prefs->value(AppSettings::lowBatteryDisarmKey);
    const auto hold = selfArmSwitchHold();
    const bool alwaysOnEnabled = hold.on;
    const bool armsOnBattery = hold.armsOnBattery;
    // False in one case only: the switch is on and does not arm on battery. With the switch off,
    // armsOnBattery does not matter.
    in.batteryAcceptableToAlwaysOn = !alwaysOnEnabled || armsOnBattery;
    auto controller = selfArmController();
    in.chargerOnlySession = controller->arbiter().onlyChargerOwnersHold(alwaysOnEnabled && armsOnBattery);

    // The decision gets the optional itself; 0 stands in for a missing percentage only in the
    // texts and the hub step below.
    const int p = in.percent.value_or(0);
    const std::string limit = std::to_string(lowBatteryLimitPercent);
    switch (decideArmedPowerAction(in)) {
        case ArmedPowerAction::telemetryDisarm: {
            DiagnosticLog::log("battery percentage unavailable twice while safety enabled; disarming");
            const bool confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::stoppedEarly), false);
            // The notice says the Mac can sleep, which holds only if the disarm was confirmed. The
            // problem is recorded either way.
            if (confirmed) {
                postLocalizedNotification("com.orvane.quillmoor.batteryTelemetryUnavailable", "Quillmoor disarmed as a precaution",
                                          "macOS stopped reporting battery charge while the low-battery safety was enabled. "
                                          "Quillmoor disarmed so the Mac can sleep.");
            }
            recordProblem(SessionProblemClass::safetyIntervention, SessionProblem::batteryTelemetryDisarm);
            return;
        }
        case ArmedPowerAction::lowBatteryDisarmOnBattery:
        case ArmedPowerAction::lowBatteryDisarmOnAC: {
            // Both low-battery cases share this branch, and the reading tells them apart. On the
            // charger the log line, the hub step and the notice differ.
            const bool onAC = !in.onBattery;
            DiagnosticLog::log("low battery (" + std::to_string(p) + "% <= " + limit + "%" +
                               (onAC ? ", on AC: charger not keeping up" : "") + "); disarming");
            const bool confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::lowBattery), false);
            if (!confirmed) {
                DiagnosticLog::log("low-battery disarm: flag clear still failing after retry; flag may persist");
            } else {
                // The hub gets this step only for a confirmed ending on the charger, and before
                // the user's notice is posted. Its armed field is read after the disarm.
                if (onAC && moduleHub) {
                    PowerStep ended{.phase = PowerStep::Phase::lowBatteryDisarmedOnCharger, .armed = isEnabled,
                                    .onBattery = false, .percent = p};
                    moduleHub->step(ended);
                }
                postLowBatteryDisarmNotification(p, onAC);
            }
            recordProblem(SessionProblemClass::safetyIntervention, SessionProblem::lowBatteryDisarm);
            return;
        }
        case ArmedPowerAction::selfArmedUnplugDisarm: {
            // Taken before the disarm, because the notices posted afterwards are chosen by the
            // owners that held the session.
            const auto owners = controller->sessionMembers();
            DiagnosticLog::log("power source switched to battery during a self-armed session (" +
                               SelfArmController::ownerList(owners) + "); disarming");
            const bool confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::unplugged), false);
            // Runs after the disarm and even when it was not confirmed, the same order as in
            // selfArmEndForUnplug.
            controller->pauseUntilPlugIn();
            if (!confirmed) {
                DiagnosticLog::log("self-arm unplug disarm: flag clear still failing after retry; flag may persist");
            } else {
                postUnpluggedNotices(controller->arbiter(), owners);
            }
            return;
        }
        case ArmedPowerAction::wontArmUnplugDisarm: {
            DiagnosticLog::log("power source switched to battery with Always On While Plugged In set to won't arm; disarming");
            const bool confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::unplugged), false);
            controller->pauseUntilPlugIn();
            if (!confirmed) {
                DiagnosticLog::log("won't-arm unplug disarm: flag clear still failing after retry; flag may persist");
            } else if (const auto holder = controller->arbiter().switchHolder()) {
                // The switch's won't-arm choice ended it, whoever held the session.
                postUnpluggedNotices(controller->arbiter(), {*holder});
            }
            return;
        }
        // The one case that goes on past the switch; each of the others returns after its disarm.
        case ArmedPowerAction::reapply:
            break;
    }

    // The flag gets at most two attempts, the second only if the first fails. If both fail the
    // session is ended, since staying armed would claim a flag that could not be set.
    bool firstTry = reapplyKernelFlag();
    bool secondTry = false;
    if (!firstTry) secondTry = reapplyKernelFlag();
    if (!firstTry && !secondTry) {
        DiagnosticLog::log("power re-apply FAILED while armed; disarming to avoid false-armed");
        disarmRoutine(SessionEndReason::of(SessionEndReason::Case::stoppedEarly), false);
        recordProblem(SessionProblemClass::failure, SessionProblem::powerReapplyFailed);
        return;
    }
    if (fixedLine) {
        DiagnosticLog::log(*fixedLine);
        return;
    }
    const std::string oldType = from.value_or("unknown");
    const std::string newType = to.value_or("unknown");
    // A change from one source to another is logged, and so is a missing old source, shown as
    // "unknown". With the source unchanged, a line appears only if the first attempt failed, so a
    // plain successful re-apply stays silent.
    if (!from || *from != newType) {
        DiagnosticLog::log("re-applied quillmoor flag after power-source change (" + oldType + " -> " + newType + ")");
    } else if (!firstTry) {
        DiagnosticLog::log("re-applied quillmoor flag after power-source change (no source change; first attempt failed)");
    }
}
