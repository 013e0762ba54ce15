// Lid edges while armed: the closed-lid display hold, the lock at a close,
// the one-close end at an open.

#include <QUuid>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Host/SharedReading.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {
// Turns a lid edge into an ordered run of steps over state shared with the gesture and lock code:
// isEnabled, didFullyClose, lidReopenLockPolicy and its generation token. A close picks a display
// hold, settles whether the panel stays lit, then either darkens it and owes a lock, or requests
// the lock at once and sleeps the displays. An open takes the lock decision first, ends an armed
// session that isn't persistent, and only then carries the decision out. Later display changes are
// checked against the stored hold, which may still lead to display sleep while the lid is shut.
std::string newGeneration() { return QUuid::createUuid().toString().toStdString(); }
}  // namespace

// Empty when there is no observer to ask. Callers such as closedLidDisplaysChanged use
// value_or(false), so an unknown lid counts as open.
std::optional<bool> AppDelegate::readLidClosed() const {
    if (!lidObserver) return std::nullopt;
    return lidObserver->readLidClosed();
}

void AppDelegate::lidStateChanged(LidHardwareEvent event) {
    // One reading of the Mac for the whole edge, however it was delivered.
    const Host::SharedReadScope oneReading;
    withCoreTransition([&] {
        // Both facts are fixed before anything changes, because later steps can disarm or alter
        // the displays; the closing lidChanged call still reports what the edge found.
        const bool armedAtEdge = isEnabled;
        const bool externalAtEdge = OnlineDisplay::externalDisplayOnline();

        if (event == LidHardwareEvent::unknown) {
            DiagnosticLog::log("lid state-change notification: AppleQuillmoorState unavailable; preserving current state");
            // The none action returns at once, so a pending lock keeps its timer, policy and
            // generation through an unreadable edge.
            applyLidReopenLockAction(LidReopenLockAction::none(), ScreenLockTrigger::reopen);
            refreshedState("lid unknown");
            return;
        }

        if (event == LidHardwareEvent::closed) {
            sessionEvents->publish(SessionEventInput::lidEdge(true, armedAtEdge, externalAtEdge));
            openLidHolds_->endAll({armedAtEdge ? OpenLidHoldEnding::Why::armedClose : OpenLidHoldEnding::Why::lidClosed, {}});
            ClosedLidDisplayHold hold = ClosedLidDisplayHold::none;
            const auto displays = OnlineDisplay::current();
            if (armedAtEdge) {
                // A single mirror set is tested first, so it wins even when an external display is
                // also reported. Armed while mirroring gives mirroring; armed with a separate
                // external display gives leftToMacOS; unarmed, or armed on the built-in panel
                // alone, gives none.
                if (displays && OnlineDisplay::isSingleMirrorSet(*displays)) {
                    hold = ClosedLidDisplayHold::mirroring;
                } else if (externalAtEdge) {
                    hold = ClosedLidDisplayHold::leftToMacOS;
                }
            }
            closedLidDisplayHold = hold;
            // Forgotten at a close so that the first display change afterwards is logged even when
            // its text equals the last line of an earlier close.
            lastLoggedClosedLidFollow.reset();
            if (hold != ClosedLidDisplayHold::none) {
                if (voidOverlay) voidOverlay->hideForOtherDisplay();
                const std::string summary = displays ? OnlineDisplay::summary(*displays) : "none online";
                DiagnosticLog::log(std::string(hold == ClosedLidDisplayHold::mirroring
                                                   ? "closed-lid displays: armed close while mirroring; the panel stays on and dark"
                                                   : "closed-lid displays: armed close with another display; displays left to macOS") +
                                   " (" + summary + ")");
            }
            bool panelStaysOn = false;
            std::string panelSleepsBecause = "no module keeps the panel on";
            if (armedAtEdge) {
                // A hold answers the panel question without asking the modules: mirroring keeps
                // the panel on, leftToMacOS does not. With no hold the hub gets the question step
                // and its keptOn and declinedBecause are read back; with no hub either,
                // panelStaysOn remains false.
                if (hold != ClosedLidDisplayHold::none) {
                    releaseClosedLidPanel("another display holds the panel");
                    panelStaysOn = hold == ClosedLidDisplayHold::mirroring;
                } else if (moduleHub) {
                    PanelStep question{.phase = PanelStep::Phase::question, .armed = true,
                                       .next = CoreNext::keepPanelOrSleepDisplays};
                    moduleHub->step(question);
                    panelStaysOn = question.keptOn;
                    if (!question.declinedBecause.empty()) panelSleepsBecause = question.declinedBecause;
                }
            }
            // Set before the gesture clean-up below: gestureStalledMidClose,
            // gestureStallGraceExpired and lidGestureActivated read it to tell a completed close
            // from an abandoned one.
            didFullyClose = true;
            tellCoreLidFollowers(true);
            if (lidDriver) lidDriver->setSamplingPaused(true);
            cancelStallGrace("lid shut; arm stands");
            if (voidOverlay) voidOverlay->pauseRendering();

            const bool notLeft = hold != ClosedLidDisplayHold::leftToMacOS;
            // The panel stays on but dark, so the lock is owed rather than sent: the policy enters
            // lidClosed, and requestScreenLock with true sends nothing. The new generation makes
            // answers from an earlier attempt stale.
            if (armedAtEdge && panelStaysOn && notLeft) {
                lidReopenLockTimer.cancel();
                lidReopenLockGeneration = newGeneration();
                (void)internalDisplayBrightness->darken();  // decides nothing here: logged inside, a failure noticed too
                lidReopenLockPolicy = {LidReopenLockPolicy::Phase::lidClosed, false};
                requestScreenLock(ScreenLockTrigger::close, true);
            } else if (armedAtEdge && !panelStaysOn && notLeft) {
                // Clears the policy before asking for the lock, because the answer writes to that
                // policy: a failed send puts it in lidClosed, and a reset afterwards could lose
                // that debt.
                cancelPendingLidOpenLock(panelSleepsBecause);
                (void)internalDisplayBrightness->restore(panelSleepsBecause);  // decides nothing here: logged inside, a failure noticed too
                requestScreenLock(ScreenLockTrigger::close, false);
                runDisplaySleep();
            } else if (lidReopenLockPolicy.phase != LidReopenLockPolicy::Phase::idle) {
                // A lock owed from an earlier close stays owed.
                lidReopenLockTimer.cancel();
                // Reached when the close was unarmed or its displays were left to macOS. An
                // attempt still awaiting confirmation goes back to lidClosed, so the next open
                // decides afresh, and the renewed generation silences the old callbacks.
                lidReopenLockGeneration = newGeneration();
                lidReopenLockPolicy = {LidReopenLockPolicy::Phase::lidClosed, false};
            }

            // The lid-close sound, the mute that waits for it, then Finish Work's note of the close.
            if (moduleHub) {
                LidEdgeStep closing{.phase = LidEdgeStep::Phase::closing, .armed = isEnabled,
                                    .next = CoreNext::sessionHearsClose};
                moduleHub->step(closing);
            }
            refreshedState("lid closed");
            sessionEvents->publish(SessionEventInput::lidClosed(isEnabled && didFullyClose));
            if (moduleHub) moduleHub->lidChanged(true, armedAtEdge, externalAtEdge);
            return;
        }

        // Opened.
        sessionEvents->publish(SessionEventInput::lidEdge(false, armedAtEdge, externalAtEdge));
        // With the hold cleared, closedLidDisplaysChanged returns at once, so unplugging a display
        // with the lid open doesn't sleep the others.
        closedLidDisplayHold = ClosedLidDisplayHold::none;
        releaseClosedLidPanel("lid opened");
        cancelSleepAfterDisarmWatch("lid opened");
        tellCoreLidFollowers(false);
        if (lidDriver) lidDriver->setSamplingPaused(false);
        cancelStallGrace("lid opened");
        // Decided before the session can be disarmed below, and applied after the modules have
        // heard the open, so a lock request follows the end of a one-close session.
        const LidReopenLockAction action = lidReopenLockPolicy.decide(isScreenLocked());
        if (voidOverlay && voidOverlay->isVisible()) {
            voidOverlay->view.setRenderingActive(true);
            voidOverlay->startLivenessWatchdog();
        }
        if (lidDriver && voidOverlay && reduceMotion()) voidOverlay->startLivenessWatchdog();
        if (moduleHub) {
            const bool endsOneCloseSession = isEnabled && armSessionMode != ArmSessionMode::persistent;
            HandBackStep handBack{.armed = isEnabled, .reason = "lid opened",
                                  .next = endsOneCloseSession ? CoreNext::endOneCloseSession : CoreNext::lidOpenLock};
            moduleHub->step(handBack);
        }
        // Asked again because the hand-back step ran in between and may have changed the session.
        // A oneClose session ends here, a persistent one carries on.
        if (isEnabled && armSessionMode != ArmSessionMode::persistent) {
            withCoreTransition([&] { disarmRoutine(SessionEndReason::of(SessionEndReason::Case::lidOpened), true); });
        }
        if (moduleHub) {
            LidEdgeStep opened{.phase = LidEdgeStep::Phase::opened, .armed = isEnabled, .next = CoreNext::lidOpenLock};
            moduleHub->step(opened);
        }
        applyLidReopenLockAction(action, ScreenLockTrigger::reopen);
        refreshedState("lid opened");
        sessionEvents->publish(SessionEventInput::lidOpened());
        selfArmController()->worldChanged(SelfArmEvent{SelfArmEvent::Case::lidOpened});
        if (moduleHub) moduleHub->lidChanged(false, armedAtEdge, externalAtEdge);
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // Queued rather than called inside the transition; the weak pointer drops the popup if the
        // delegate is gone by then.
        Dispatch::Queue::main().async([weak] {
            if (auto s = weak.lock()) s->presentSleepInterruptionPopup();
        });
    });
}

void AppDelegate::refreshedState(const std::string& reason) {
    if (!moduleHub) return;
    StatusStep refreshed{.phase = StatusStep::Phase::refreshed, .armed = isEnabled, .reason = reason};
    moduleHub->step(refreshed);
}

void AppDelegate::releaseClosedLidPanel(const std::string& reason) {
    if (!moduleHub) return;
    PanelStep released{.phase = PanelStep::Phase::released, .armed = isEnabled, .reason = reason};
    moduleHub->step(released);
}

// Sends the lock only when armed, with no external display and a panel that isn't kept on. With
// panelKeptOn true it just logs, so the caller must already have recorded the debt in
// lidReopenLockPolicy.
void AppDelegate::requestScreenLock(ScreenLockTrigger trigger, bool panelKeptOn) {
    const std::string text = screenLockTriggerText(trigger);
    if (!isEnabled || OnlineDisplay::externalDisplayOnline()) {
        DiagnosticLog::log(text + ": lock skipped (not armed or external display online)");
        return;
    }
    if (panelKeptOn) {
        DiagnosticLog::log(text + ": lock deferred while Agent Screen keeps the panel on");
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    macOSSessionLockRequester.sendLockEvent(trigger, [weak, trigger](bool sent) {
        auto s = weak.lock();
        if (!s) return;
        if (sent) {
            // A sent lock is only flagged and leaves the phase alone. A refused one at a close
            // moves the phase to lidClosed, which also makes applicationShouldTerminate wait.
            s->lidReopenLockPolicy.directLockSent = true;
        } else if (trigger == ScreenLockTrigger::close) {
            s->lidReopenLockPolicy = {LidReopenLockPolicy::Phase::lidClosed, false};
            DiagnosticLog::log("close: lock owed at the next lid open");
        }
    });
}

// Matters only while a close has left a hold. Example: hold leftToMacOS, armed, lid shut, last
// external display unplugged: external is false, the action is sleepDisplays and the hold is
// cleared. If another external display is still online, the action is none and the hold waits for
// the next change.
void AppDelegate::closedLidDisplaysChanged() {
    if (closedLidDisplayHold == ClosedLidDisplayHold::none) return;
    const bool lidClosed = readLidClosed().value_or(false);
    const bool external = OnlineDisplay::externalDisplayOnline();
    ClosedLidDisplayAction action = ClosedLidDisplayAction::none;
    if (!external && isEnabled && lidClosed) {
        action = closedLidDisplayHold == ClosedLidDisplayHold::mirroring ? ClosedLidDisplayAction::switchDownToDisplaySleep
                                                                         : ClosedLidDisplayAction::sleepDisplays;
    }
    const std::string line = std::string("closed-lid displays: display change with hold ") +
                             closedLidDisplayHoldName(closedLidDisplayHold) + ", armed " + (isEnabled ? "true" : "false") +
                             ", lid " + (lidClosed ? "closed" : "open") + ", external display " + (external ? "true" : "false") +
                             "; " + closedLidDisplayActionName(action);
    if (line != lastLoggedClosedLidFollow) {
        DiagnosticLog::log(line);
        lastLoggedClosedLidFollow = line;
    }
    if (action == ClosedLidDisplayAction::switchDownToDisplaySleep) {
        // Cleared before acting, so a display change brought on by the switch-down itself finds no
        // hold and returns.
        closedLidDisplayHold = ClosedLidDisplayHold::none;
        switchDownDisplay("closed-lid displays: mirroring ended with the lid closed");
    } else if (action == ClosedLidDisplayAction::sleepDisplays) {
        closedLidDisplayHold = ClosedLidDisplayHold::none;
        const std::string reason = "closed-lid displays: the last other display left with the lid closed";
        cancelPendingLidOpenLock(reason);
        (void)internalDisplayBrightness->restore(reason);  // decides nothing here: logged inside, a failure noticed too
        requestScreenLock(ScreenLockTrigger::close, false);
        runDisplaySleep();
    }
}
