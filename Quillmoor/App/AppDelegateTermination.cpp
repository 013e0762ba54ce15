// The quit sequence: hands back everything the session changed, in a fixed
// order. The pid file goes only when lid sleep is confirmed back, so an exit
// that could not restore it counts as unclean and the next launch clears it.

#include <unistd.h>

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/OwedAtQuit.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"

void AppDelegate::applicationWillTerminate() {
    quitSequenceBegun = true;
    alarm(0);
    openLidHolds_->quitBegins();
    thermalStateObserver.reset();
    kernelRestoreRetryTimer.cancel();
    if (isDuplicateInstance) {
        DiagnosticLog::log("duplicate-instance exit (shared state untouched)");
        return;
    }
    if (tuneCoordinator) {
        // Nothing of the launch ran, so there is nothing to hand back.
        DiagnosticLog::log("tuning mode ended");
        return;
    }
    automationChannel.reset();
    // What the windows still hold back (a switch's delayed save) is written
    // first: nothing after the sequence runs.
    OwedAtQuit::runAll();
    if (moduleHub) {
        HandBackStep handBack{.armed = isEnabled, .reason = "quit", .next = CoreNext::giveLidSleepBack};
        moduleHub->step(handBack);
    }
    if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::lidClosed && !isScreenLocked()) {
        DiagnosticLog::log("clean termination during closed-lid privacy cycle; requesting Lock Screen");
        const auto error = macOSSessionLockRequester.sendEvent ? macOSSessionLockRequester.sendEvent()
                                                                : std::optional<std::string>("no Lock Screen sender");
        DiagnosticLog::log(error ? "quit: native Lock Screen request failed (" + *error + ")"
                                 : std::string("quit: native Lock Screen request sent to loginwindow"));
    }
    cancelPendingLidOpenLock("clean termination");
    (void)internalDisplayBrightness->restore("clean termination");  // decides nothing here: logged inside, a failure noticed too
    const bool cleared = clearKernelFlag(false);
    // A runtime that owes a setting the helper holds asks for it back here
    // (a bounded wait), so that appWillQuit stays the last call a runtime hears.
    QuitStep handBack{.phase = QuitStep::Phase::helperHandBack, .armed = isEnabled, .next = CoreNext::appWillQuit};
    if (moduleHub) {
        // Caps Lock off, before the runtimes quit.
        QuitStep restored{.phase = QuitStep::Phase::lidSleepRestored, .armed = isEnabled, .next = CoreNext::helperHandBack};
        moduleHub->step(restored);
        moduleHub->step(handBack);
        for (const auto& runtime : moduleHub->runtimes()) runtime->appWillQuit();
    }
    if (cleared) {
        PidFile::remove();
        DiagnosticLog::log("clean exit");
    } else {
        if (launchStoppedWithoutController) {
            // Nothing retries: this process ends here.
            postLocalizedNotification("com.orvane.quillmoor.launchFailed", "Quillmoor could not start",
                                      "Quillmoor could not connect to the Mac's power management and has quit. If lid sleep "
                                      "behaves wrongly, restarting the Mac resets it.");
        } else {
            postLocalizedNotification("com.orvane.quillmoor.kernelRestoreFailed", "Lid sleep could not be restored",
                                      "Quillmoor is retrying. Until the warning icon clears, open the lid before leaving your "
                                      "Mac; restarting the Mac always resets this setting.");
        }
        // A launch that stopped before writing the pid file leaves no marker to keep.
        const auto record = PidFile::read();
        const bool ownPidFile = record && record->pid == static_cast<int32_t>(::getpid());
        DiagnosticLog::log(ownPidFile ? "exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"
                                      : "exit with kernel flag clear FAILED; no pid file was written");
    }
    // Last: the helper gives the session's settings back (bounded wait),
    // unless a runtime already asked for them itself.
    PrivilegedHelperClient::shared()->restoreSessionSettingsOnQuit(
        [handed = handBack.handedBackThroughHelper] { return handed; });
}
