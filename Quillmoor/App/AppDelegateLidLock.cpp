// The lid-open lock: the screen is locked and the lock confirmed before a
// darkened panel comes back; and the termination handoff that waits for it.

#include <QUuid>

#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {
// Carries out decisions from lidReopenLockPolicy and holds back a darkened panel until the lock is
// seen or given up. A requestLock action starts a poll and sends the lock event; a lock seen, a
// refused send or the deadline moves the phase to idle and applies confirmed or fail, which
// restore brightness and answer a waiting quit. An attempt carries a generation token, and
// renewing it makes late callbacks of older attempts do nothing. Quitting with a lock owed takes
// the same path, bounded by its own timer.
std::string newGeneration() { return QUuid::createUuid().toString().toStdString(); }

void postLockFailureNotice() {
    postLocalizedNotification("com.orvane.quillmoor.lidLockFailed", "Screen lock could not be confirmed",
                              "Quillmoor restored the display. Lock your Mac manually before leaving it unattended.");
}
}  // namespace

void AppDelegate::applyLidReopenLockAction(const LidReopenLockAction& action, ScreenLockTrigger trigger) {
    using C = LidReopenLockAction::Case;
    switch (action.kind) {
        case C::none:
            return;
        case C::requestLock: {
            lidReopenLockTimer.cancel();
            const std::string generation = newGeneration();
            // Stored before the timer and the request start, so even an immediate answer matches.
            // Polling every 0.05 s for 5 s gives about 100 looks at the lock state.
            lidReopenLockGeneration = generation;
            const uint64_t deadline = Time::awakeNanos() + Time::secondsToNanos(5.0);
            std::weak_ptr<AppDelegate> weak = weak_from_this();
            lidReopenLockTimer = Dispatch::Timer::repeating(Dispatch::Queue::main(), 0.05, [weak, generation, deadline] {
                if (auto s = weak.lock()) s->lidOpenLockPoll(generation, deadline);
            });
            macOSSessionLockRequester.sendLockEvent(trigger, [weak, generation](bool sent) {
                if (auto s = weak.lock()) s->lidOpenLockConfirmed(sent, generation);
            });
            return;
        }
        case C::confirmed:
            lidReopenLockTimer.cancel();
            lidReopenLockGeneration = newGeneration();
            // lidOpenLockPoll sets the phase to idle before coming here. Another phase means a
            // lock is still owed, so brightness is not restored yet.
            if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::idle) {
                (void)internalDisplayBrightness->restore("lid-open lock confirmed");  // decides nothing here: logged inside, a failure noticed too
            } else {
                DiagnosticLog::log("built-in display brightness restore deferred (lid-open lock confirmed); privacy handoff remains pending");
            }
            replyToPendingTermination();
            return;
        case C::fail:
            // Failure ends the attempt too: with the phase idle brightness returns, and in either
            // case a notice is posted and a waiting quit is answered, so a lock that never comes
            // doesn't block quitting.
            lidReopenLockTimer.cancel();
            lidReopenLockGeneration = newGeneration();
            DiagnosticLog::log(std::string("lid-open lock failed (") + lidReopenLockFailureName(action.failure) +
                               "); restoring panel after bounded attempt");
            if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::idle) {
                (void)internalDisplayBrightness->restore("lid-open lock fail-safe");  // decides nothing here: logged inside, a failure noticed too
            } else {
                DiagnosticLog::log("built-in display brightness restore deferred (lid-open lock fail-safe); privacy handoff remains pending");
            }
            postLockFailureNotice();
            replyToPendingTermination();
            return;
    }
}

void AppDelegate::lidOpenLockPoll(const std::string& generation, uint64_t deadlineAwakeNanos) {
    if (generation != lidReopenLockGeneration) return;
    const bool awaiting = lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::awaitingLockConfirmation;
    // Looked at before the deadline, so a lock first seen on the final tick counts as confirmed.
    // Example: unlocked at 4.95 s changes nothing; still unlocked at 5 s while awaiting, the phase
    // goes idle and confirmationTimedOut is applied.
    if (isScreenLocked()) {
        if (awaiting) {
            lidReopenLockPolicy.phase = LidReopenLockPolicy::Phase::idle;
            applyLidReopenLockAction(LidReopenLockAction::confirmed(), ScreenLockTrigger::reopen);
        } else {
            applyLidReopenLockAction(LidReopenLockAction::none(), ScreenLockTrigger::reopen);
        }
        return;
    }
    if (Time::awakeNanos() >= deadlineAwakeNanos) {
        if (awaiting) {
            lidReopenLockPolicy.phase = LidReopenLockPolicy::Phase::idle;
            applyLidReopenLockAction(LidReopenLockAction::fail(LidReopenLockFailure::confirmationTimedOut), ScreenLockTrigger::reopen);
        } else {
            applyLidReopenLockAction(LidReopenLockAction::none(), ScreenLockTrigger::reopen);
        }
    }
}

void AppDelegate::lidOpenLockConfirmed(bool sent, const std::string& generation) {
    // A sent event shows only that the request went out, so success is left to the poll. A refusal
    // fails at once instead of using up the 5 s.
    if (generation != lidReopenLockGeneration || sent) return;
    if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::awaitingLockConfirmation) {
        lidReopenLockPolicy.phase = LidReopenLockPolicy::Phase::idle;
        applyLidReopenLockAction(LidReopenLockAction::fail(LidReopenLockFailure::requestUnavailable), ScreenLockTrigger::reopen);
    } else {
        applyLidReopenLockAction(LidReopenLockAction::none(), ScreenLockTrigger::reopen);
    }
}

// Drops the debt and makes a running attempt stale, but leaves brightness alone; callers restore
// it themselves right after.
void AppDelegate::cancelPendingLidOpenLock(const std::string& reason) {
    lidReopenLockTimer.cancel();
    lidReopenLockPolicy = {LidReopenLockPolicy::Phase::idle, false};
    lidReopenLockGeneration = newGeneration();
    DiagnosticLog::log("pending lid-open lock cancelled (" + reason + ")");
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (isDuplicateInstance || lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::idle) return TerminateReply::now;
    if (pendingTerminationReply) return TerminateReply::later;
    pendingTerminationReply = true;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    terminationHandoffTimer = Dispatch::Timer::once(Dispatch::Queue::main(), 5.0, [weak] {
        if (auto s = weak.lock()) s->terminationHandoffDeadlineFired();
    });
    if (lidReopenLockPolicy.phase == LidReopenLockPolicy::Phase::lidClosed) {
        // Queued so that later is returned before this check can send a reply. In
        // awaitingLockConfirmation no check is queued, as a poll is already running and its result
        // replies.
        Dispatch::Queue::main().async([weak] {
            if (auto s = weak.lock()) s->terminationLockCheck();
        });
    }
    return TerminateReply::later;
}

void AppDelegate::terminationLockCheck() {
    if (!pendingTerminationReply) return;
    // If the decision is none, nothing here replies and the 5 s handoff timer does.
    applyLidReopenLockAction(lidReopenLockPolicy.decide(isScreenLocked()), ScreenLockTrigger::quit);
}

void AppDelegate::replyToPendingTermination() {
    if (!pendingTerminationReply) return;
    // Cleared before the reply so that the quit is answered once, whichever of the lock result and
    // the deadline comes first. The reply is true in both cases; a failed lock doesn't stop the
    // quit.
    pendingTerminationReply = false;
    terminationHandoffTimer.cancel();
    if (replyToApplicationShouldTerminate) replyToApplicationShouldTerminate(true);
}

void AppDelegate::terminationHandoffDeadlineFired() {
    if (!pendingTerminationReply) return;
    // Renewing the generation first keeps a late poll from posting a second notice.
    cancelPendingLidOpenLock("termination handoff deadline");
    (void)internalDisplayBrightness->restore("termination fail-safe");  // decides nothing here: logged inside, a failure noticed too
    postLockFailureNotice();
    replyToPendingTermination();
}
