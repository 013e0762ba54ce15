// Display configuration changes and moving a darkened panel to display sleep.

#include "Platform/Host/SharedReading.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

// Reacts to display changes and puts the display to sleep for a lid-closed session. A change is
// logged, passed to the closed-lid handling, used to restore a recorded brightness, and ends an
// armed session if no display list can be read. The switch-down path locks the screen and then
// requests display sleep, or releases the panel when its conditions do not hold.
void AppDelegate::displayConfigurationChanged() {
    // The display list and the lid in one read of the machine.
    std::optional<std::vector<OnlineDisplay>> displays;
    std::optional<bool> lid;
    Host::readBatch([&] {
        displays = OnlineDisplay::current();
        lid = readLidClosed();
    });
    const std::string summary = displays ? OnlineDisplay::summary(*displays) : "none online";
    // Repeated notifications with the same summary log just once.
    if (summary != lastLoggedDisplaySummary) {
        lastLoggedDisplaySummary = summary;
        DiagnosticLog::log("displays changed: " + summary + " (armed " + (isEnabled ? "true" : "false") + ", lid " +
                           (lid.value_or(false) ? "closed" : "open") + ")");
    }
    closedLidDisplaysChanged();

    const auto marker = InternalDisplayBrightnessRecovery::read(InternalDisplayBrightnessController::recoveryFile());
    // Restoring needs a valid recovery marker and a lid known to be open; an unreadable lid leaves
    // the brightness alone.
    if (marker && marker->isValid() && lid && !*lid) {
        restoreBrightnessUnlessLockPending("display list changed");
    }

    // Read again: following the closed lid above may have changed the displays.
    if (!isEnabled || OnlineDisplay::current()) return;
    DiagnosticLog::log("display topology became unavailable while armed; disarming");
    bool confirmed = false;
    withCoreTransition([&] { confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::stoppedEarly), false); });
    // The notification follows only a confirmed disarm, so a failed one does not announce an ended
    // session.
    if (confirmed) {
        postLocalizedNotification("com.orvane.quillmoor.displayCheckFailed", "Quillmoor could not verify your displays",
                                  "Quillmoor did not arm. Disconnect any additional displays and try again.");
    }
}

void AppDelegate::switchDownDisplay(const std::string& trigger) {
    const auto lid = readLidClosed();
    // Only a positive open reading blocks the switch-down. A missing observer or an unreadable lid
    // counts as possibly closed, so the policy's `lidClosed` phase decides.
    const bool notPositivelyOpen = !lidObserver || !lid || *lid;
    if (isEnabled && lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::lidClosed && notPositivelyOpen) {
        // The lock is requested before the display is told to sleep.
        requestScreenLock(ScreenLockTrigger::switchDown, false);
        runDisplaySleep();
        return;
    }
    DiagnosticLog::log(trigger + ": switch-down skipped (not armed with the lid closed and the panel dark)");
    releaseClosedLidPanel(trigger + ": switch-down skipped");
}

void AppDelegate::runDisplaySleep() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The callback stores the pid with the current time as the latest request, and does nothing if
    // the delegate is gone by then.
    DisplaySleepNow::run(1, [weak](int32_t pid) {
        if (auto s = weak.lock()) s->lastDisplaySleepRequest = DisplaySleepRequest{pid, Time::now().sinceReferenceDate};
    });
}
