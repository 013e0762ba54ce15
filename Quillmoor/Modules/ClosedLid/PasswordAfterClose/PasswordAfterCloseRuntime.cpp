/*
 * Runs the module as a small state machine driven by lid, wake, screen-lock, settings and helper
 * events. A close leads through startTurnOff and turnOffReplied to a debt, policy.owesRestore,
 * which handBack pays once screenLockSeen has noticed a lock followed by an unlock. policy.busy
 * marks a helper request in flight and keeps a second one from starting beside it. The journal
 * entry is written before the helper is asked, so the debt outlives the process. Callbacks hold
 * the runtime weakly and do nothing to it once it is gone.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/AppActivation.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <array>

namespace {

// Waits in seconds between hand-back attempts, indexed by restoreRetries. The six add up to 1125
// s, after which scheduleRetry stops.
constexpr std::array<int, 6> retryDelays{15, 30, 60, 120, 300, 600};

class DispatchTimer final : public PasswordAfterCloseTimer {
public:
    explicit DispatchTimer(Dispatch::Timer timer) : timer_(std::move(timer)) {}
    void invalidate() override { timer_.cancel(); }

private:
    Dispatch::Timer timer_;
};

// Cancels and drops a timer; a null one is fine. Clearing the pointer matters because
// usesPrivilegedHelper counts a set timer as work in progress.
void invalidate(std::shared_ptr<PasswordAfterCloseTimer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

}  // namespace

PasswordAfterCloseRuntime::Environment PasswordAfterCloseRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.helper = std::make_shared<PasswordAfterCloseHelper>();
    env.lock = [](std::function<void(bool)> handler) {
        MacOSSessionLockRequester().sendLockEvent(ScreenLockTrigger::close, handler);
    };
    env.journal = RestoreJournal::shared();
    env.schedule = [](double seconds, std::function<void()> work) -> std::shared_ptr<PasswordAfterCloseTimer> {
        return std::make_shared<DispatchTimer>(Dispatch::Timer::once(Dispatch::Queue::main(), seconds, std::move(work)));
    };
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(passwordAfterCloseModuleID);
    env.log = live.log;
    env.screenLocked = [] { return isScreenLocked(); };
    env.externalDisplay = [] { return OnlineDisplay::externalDisplayOnline(); };
    // No answer, rather than false, when the host or its observer is missing; skippedCloseGone
    // then treats the close as over.
    env.lidClosed = [host]() -> std::optional<bool> {
        auto h = host.lock();
        LidObserver* observer = h ? h->lidObserver() : nullptr;
        if (!observer) return std::nullopt;
        return observer->readLidClosed();
    };
    // The callbacks capture the runtime weakly, since the runtime itself stores these handles and
    // a strong capture would form a cycle.
    env.observe = [live](std::weak_ptr<PasswordAfterCloseRuntime> weak) {
        std::vector<std::shared_ptr<void>> handles;
        handles.push_back(live.observeSettings(passwordAfterCloseModuleID, [weak] {
            if (auto self = weak.lock()) self->settingsChanged();
        }));
        if (auto active = observeAppBecameActive([weak] {
                if (auto self = weak.lock()) self->becameActive();
            }))
            handles.push_back(std::move(active));
        return handles;
    };
    return env;
}

// The constructor is private so that a shared_ptr owns the runtime from the outset; weak_from_this
// in start and the helper calls depends on it.
std::shared_ptr<PasswordAfterCloseRuntime> PasswordAfterCloseRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<PasswordAfterCloseRuntime>(new PasswordAfterCloseRuntime(std::move(host), std::move(environment)));
}

PasswordAfterCloseRuntime::PasswordAfterCloseRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void PasswordAfterCloseRuntime::log(const std::string& line) const {
    if (env.log) env.log("password after close: " + line);
}

bool PasswordAfterCloseRuntime::moduleOn() const { return env.defaults->value(enabledKey) && env.isReleased(); }

bool PasswordAfterCloseRuntime::helperReady() const { return env.helper->registrationStatus() == HelperRegistrationStatus::enabled; }

// ---- hub events

void PasswordAfterCloseRuntime::start(bool) {
    if (started) return;
    started = true;
    // Read before syncHelperUser, which decides by lastSwitch, and before settingsChanged can
    // compare against it.
    lastSwitch = env.defaults->value(enabledKey);
    if (env.observe) observers = env.observe(weak_from_this());
    syncHelperUser();
    syncConnection();
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    registerOwnedRestorer<PasswordAfterCloseJournalEntry>(
        *env.journal, passwordAfterCloseModuleID, weak,
        [](PasswordAfterCloseRuntime& self, const PasswordAfterCloseJournalEntry& entry, RestoreJournal::Completion done) {
            self.replay(entry, std::move(done));
        });
    // Comes after the registration above, so that the restorer is in place when the journal
    // replays a left-over entry.
    if (env.journal->hasSnapshot()) env.journal->replay(passwordAfterCloseModuleID);
}

void PasswordAfterCloseRuntime::lidChanged(bool closed, bool armed, bool externalDisplay) {
    if (!started) return;
    syncConnection();
    // A skipped turn-off belongs to one close. The next lid event ends it, and if that event is a
    // close, it makes its own attempt below.
    if (turnOffSkipped) {
        log(std::string("lid ") + (closed ? "closed" : "opened") + " before the helper was back; no late turn-off for the earlier close");
        clearSkip();
        refreshScreenLockInterest();
    }
    if (!closed) {
        // Reads the lock state now instead of waiting for the next poll. This may start a
        // hand-back; handBackWhenDue covers one that was already due from an earlier failure and
        // does nothing while a request is running.
        screenLockSeen(env.screenLocked(), "lid open");
        handBackWhenDue("lid open");
        return;
    }
    const bool applies = !externalDisplay || env.defaults->value(withExternalDisplayKey);
    // An armed close, or the usual-delay setting, leaves the locking to others.
    const bool asksLock = !armed && !env.defaults->value(usualDelayKey);
    if (!moduleOn()) return;
    // Starts a turn-off if the close counts, nothing is owed and no request is running. With an
    // external display and withExternalDisplayKey off, applies is false and Touch ID stays
    // untouched.
    if (applies && !policy.owesRestore && !policy.busy) {
        policy.busy = true;
        if (asksLock) {
            lockPending = true;
            invalidate(lockTimer);
            std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
            // The lock normally waits for the turn-off to finish, but no longer than lockFallback,
            // 1 s. Whichever comes first calls requestLock; the other then finds lockPending
            // cleared and does nothing.
            lockTimer = env.schedule(lockFallback, [weak] {
                auto self = weak.lock();
                if (!self) return;
                // Drops the spent timer so that it no longer counts as pending work.
                self->lockTimer.reset();
                self->requestLock("Touch ID step still running");
            });
        }
        startTurnOff();
        return;
    }
    const bool lockStillWanted = applies && asksLock;
    if (!policy.busy && policy.owesRestore && applies) {
        // A new close restarts the wait for lock and unlock.
        policy.sawLock = false;
        // Without this, a hand-back left due from the previous unlock could turn Touch ID on again
        // during the new close. A retry timer still running finds nothing due when it fires.
        policy.handBackDue = false;
    }
    if (!applies) log("close with an external display; nothing changed");
    // Touch ID is already off or a request is running, so there is nothing to wait for and the
    // lock is asked for at once.
    if (lockStillWanted) {
        lockPending = true;
        requestLock(policy.owesRestore ? "Touch ID already off" : "a Touch ID step is running");
    }
}

// Sends a lock request that is still waiting for the turn-off before the Mac sleeps; with none
// pending this does nothing.
void PasswordAfterCloseRuntime::willSleep(bool, bool, bool) { requestLock("going to sleep"); }

void PasswordAfterCloseRuntime::didWake(bool full) {
    if (!started || !full) return;
    syncConnection();
    screenLockSeen(env.screenLocked(), "wake");
    handBackWhenDue("wake");
}

bool PasswordAfterCloseRuntime::wantsScreenLockEvents() const {
    // Lock events matter while an unlock should trigger a hand-back, or while a skipped turn-off
    // waits for the lock.
    return started && moduleOn() && (policy.owesRestore || turnOffSkipped);
}

void PasswordAfterCloseRuntime::screenLockChanged(bool locked) { screenLockSeen(locked, "screen lock poll"); }

bool PasswordAfterCloseRuntime::usesPrivilegedHelper() const {
    if (policy.owesRestore || policy.handBackDue || policy.busy || policy.restoreWhenIdle || lockPending || lockTimer || retryTimer ||
        turnOffSkipped)
        return true;
    return env.journal->contains(passwordAfterCloseModuleID);
}

// ---- the turn-off

void PasswordAfterCloseRuntime::startTurnOff() {
    // Nothing has been changed yet, so no debt arises. The skip flags remember the close, and
    // helperBecameReady or screenLockSeen can still turn Touch ID off while it stands.
    if (!helperReady()) {
        turnOffSkipped = true;
        sawLockSinceSkip = env.screenLocked();
        helperBackSinceSkip = false;
        refreshScreenLockInterest();
        turnOffNotDone("helper not ready (re-registering or awaiting Login Items approval); Touch ID left on, turned off late if it is back while this close stands");
        return;
    }
    // Written before the helper is asked: if the process ends before the reply, the next start
    // finds the entry and hands back. If it can't be written, Touch ID is left on, as nothing
    // would remember the debt.
    if (!env.journal->record(passwordAfterCloseModuleID, PasswordAfterCloseJournalEntry{true, false})) {
        turnOffNotDone("journal entry not written; Touch ID left on");
        return;
    }
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    env.helper->setTouchIDUnlock(SystemTouchIDUnlockRequest::turnOff, [weak](std::optional<HelperSettingResult> result) {
        if (auto self = weak.lock()) self->turnOffReplied(result);
    });
}

void PasswordAfterCloseRuntime::turnOffReplied(std::optional<HelperSettingResult> result) {
    using R = HelperSettingResult;
    if (result == R::engaged) {
        applied = true;
        // Now records that the change was confirmed; replay copies this flag into applied, which
        // chooses the restore request.
        env.journal->record(passwordAfterCloseModuleID, PasswordAfterCloseJournalEntry{true, true});
        log("Touch ID for unlock turned off for this Mac");
        turnOffDone();
        return;
    }
    // No reply or a failure leaves the real state unknown, so the debt is taken on as if the
    // change had happened, with applied false to mark it unconfirmed.
    if (!result || *result == R::failed) {
        applied = false;
        log("turning Touch ID for unlock off not confirmed (" + passwordAfterCloseResultText(result) + "); hand-back owed");
        turnOffDone();
        return;
    }
    switch (*result) {
    case R::alreadyAtTarget: turnOffNotDone("Touch ID for unlock already off for this Mac; nothing changed"); return;
    case R::unsupported: turnOffNotDone("no Touch ID unlock setting on this Mac; nothing changed"); return;
    case R::refused: turnOffNotDone("system Touch ID setting refused by macOS; Touch ID left on, nothing owed"); return;
    default: turnOffNotDone("helper replied " + std::string(caseName(*result)) + " to the turn-off; nothing changed"); return;
    }
}

// Turns a finished or unconfirmed turn-off into a debt. The retry count starts afresh, and a lock
// already in place counts as seen, so the next unlock pays the debt.
void PasswordAfterCloseRuntime::turnOffDone() {
    restoreRetries = 0;
    invalidate(retryTimer);
    const bool wasLate = lateTurnOffRunning;
    lateTurnOffRunning = false;
    const bool locked = env.screenLocked();
    policy.owesRestore = true;
    policy.sawLock = locked;
    policy.handBackDue = false;
    policy.busy = false;
    // The switch went off or the app began to quit during the request. The debt is paid right away
    // instead of after an unlock, and busy goes back to true because handBack expects its caller
    // to have set it.
    if (policy.restoreWhenIdle) {
        policy.restoreWhenIdle = false;
        policy.handBackDue = true;
        policy.busy = true;
        refreshScreenLockInterest();
        requestLock("close");
        handBack("module turned off");
        return;
    }
    refreshScreenLockInterest();
    requestLock("close");
    // A late turn-off starts behind a locked screen. If the screen is open by now, the unlock has
    // already passed and waiting for one would leave Touch ID off until another lock and unlock,
    // so it is handed back now.
    if (wasLate && !locked) {
        policy.handBackDue = true;
        policy.busy = true;
        handBack("unlocked before the late turn-off finished");
    }
}

// Ends a turn-off that left nothing to restore: the journal entry goes, but the lock is still
// requested, since it doesn't depend on Touch ID.
void PasswordAfterCloseRuntime::turnOffNotDone(const std::string& message) {
    lateTurnOffRunning = false;
    policy.busy = false;
    policy.restoreWhenIdle = false;
    env.journal->remove(passwordAfterCloseModuleID);
    log(message);
    requestLock("close");
    syncHelperUser();
}

void PasswordAfterCloseRuntime::requestLock(const std::string& reason) {
    // Clearing the flag before asking keeps the reply, the fallback timer and sleep from sending a
    // second request for the same close.
    if (!lockPending) return;
    lockPending = false;
    invalidate(lockTimer);
    log("unarmed close (" + reason + "); asking for the lock");
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    env.lock([weak](bool sent) {
        if (sent) return;
        if (auto self = weak.lock()) self->log("lock request FAILED");
    });
}

// ---- the screen lock and the hand-back

void PasswordAfterCloseRuntime::screenLockSeen(bool locked, const std::string& reason) {
    if (turnOffSkipped) {
        if (locked) {
            sawLockSinceSkip = true;
            // The helper came back before the lock did, so the late turn-off was put off until
            // now; the close is checked again because it may have ended meanwhile.
            if (helperBackSinceSkip && helperReady()) {
                if (auto gone = skippedCloseGone()) {
                    clearSkip();
                    refreshScreenLockInterest();
                    log("helper back, but the close that found it away no longer stands (" + *gone + "); Touch ID left on");
                } else {
                    lateTurnOff();
                }
            }
        } else if (sawLockSinceSkip) {
            log("unlocked since the close that found the helper away; no late turn-off");
            clearSkip();
            refreshScreenLockInterest();
        }
    }
    if (!started || !moduleOn() || !policy.owesRestore || policy.busy) return;
    // Looks for a lock followed by an unlock. For readings open, locked, open, the first does
    // nothing because sawLock is false, the second sets it and the third hands back.
    if (locked) {
        policy.sawLock = true;
    } else if (policy.sawLock) {
        policy.sawLock = false;
        policy.handBackDue = true;
        policy.busy = true;
        handBack("unlocked (" + reason + ")");
    }
}

void PasswordAfterCloseRuntime::handBackWhenDue(const std::string& reason) {
    if (!started || !policy.owesRestore || !policy.handBackDue || policy.busy) return;
    // While the module is on, a locked screen postpones the hand-back, as Touch ID should stay off
    // until the unlock. With the module off there is no reason to wait.
    if (moduleOn() && env.screenLocked()) return;
    policy.busy = true;
    handBack(reason);
}

// Callers set policy.busy first; the reply clears it. A settled reply ends the debt, while a
// failed one keeps owesRestore and handBackDue, so the retry timer or a later event can ask again.
void PasswordAfterCloseRuntime::handBack(const std::string& reason) {
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    env.helper->setTouchIDUnlock(restoreRequest(applied), [weak, reason](std::optional<HelperSettingResult> result) {
        auto self = weak.lock();
        if (!self) return;
        if (passwordAfterCloseHandBackSettled(result)) {
            self->policy.owesRestore = false;
            self->policy.sawLock = false;
            self->policy.handBackDue = false;
            self->policy.busy = false;
            self->handBackSettled(*result, reason);
        } else {
            self->policy.busy = false;
            self->log("Touch ID hand-back not settled (" + reason + "): " + passwordAfterCloseResultText(result));
            self->scheduleRetry();
        }
        self->refreshScreenLockInterest();
        self->syncHelperUser();
    });
}

void PasswordAfterCloseRuntime::handBackSettled(HelperSettingResult result, const std::string& reason) {
    // Leaves no trace of the debt: with the journal entry gone, a later start won't replay it, and
    // the next close begins with a full set of retries.
    applied = false;
    restoreRetries = 0;
    invalidate(retryTimer);
    env.journal->remove(passwordAfterCloseModuleID);
    if (result == HelperSettingResult::restored) log("Touch ID for unlock back on for this Mac (" + reason + ")");
    else if (result == HelperSettingResult::keptUserChange) log("Touch ID for unlock changed since (" + reason + "); left as it is");
    else log("nothing of Quillmoor's to hand back (" + reason + ")");
}

void PasswordAfterCloseRuntime::scheduleRetry() {
    invalidate(retryTimer);
    if (!started || !policy.owesRestore || !policy.handBackDue) return;
    // The first failure waits 15 s and the sixth 600 s. Then restoreRetries is 6 and no timer is
    // set, but the debt stays due for the events named in the log line.
    if (restoreRetries >= static_cast<int>(retryDelays.size())) {
        log("hand-back still not settled; asked again at the next unlock, lid open, wake or launch");
        return;
    }
    const int delay = retryDelays[static_cast<size_t>(restoreRetries)];
    ++restoreRetries;
    log("asking for the hand-back again in " + std::to_string(delay) + " s");
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    retryTimer = env.schedule(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->retryTimer.reset();
        self->handBackWhenDue("retry");
    });
}

// ---- the helper away at the close

std::optional<std::string> PasswordAfterCloseRuntime::skippedCloseGone() const {
    if (!moduleOn()) return "module off";
    // An unreadable lid is an empty optional, which also differs from true, so it counts as not
    // closed.
    if (env.lidClosed() != true) return "lid not read closed";
    if (env.externalDisplay()) return "external display";
    // An open screen alone isn't enough: before the first lock has been seen, the close still
    // stands and its lock may be about to take effect.
    if (sawLockSinceSkip && !env.screenLocked()) return "unlocked since";
    return std::nullopt;
}

void PasswordAfterCloseRuntime::clearSkip() {
    turnOffSkipped = false;
    sawLockSinceSkip = false;
    helperBackSinceSkip = false;
}

void PasswordAfterCloseRuntime::lateTurnOff() {
    // Cleared first, so that startTurnOff can mark the close as skipped again if the helper turns
    // out not to be ready after all.
    clearSkip();
    refreshScreenLockInterest();
    if (policy.owesRestore || policy.busy) {
        log("helper back, but a Touch ID step or hand-back is in play; no late turn-off");
        return;
    }
    policy.busy = true;
    log("helper back with the lid still closed and locked; turning Touch ID off now");
    lateTurnOffRunning = true;
    startTurnOff();
}

// Picks up both kinds of waiting work: a turn-off skipped at the close, then a hand-back that is
// due. The skipped one is dropped if its close is over, held until the lock if the screen is still
// open, or else run now.
void PasswordAfterCloseRuntime::helperBecameReady() {
    if (!started) return;
    if (turnOffSkipped) {
        if (auto gone = skippedCloseGone()) {
            clearSkip();
            refreshScreenLockInterest();
            log("helper back, but the close that found it away no longer stands (" + *gone + "); Touch ID left on");
        } else if (!env.screenLocked()) {
            helperBackSinceSkip = true;
            log("helper back before the close's lock took effect; Touch ID turns off at the lock");
        } else {
            lateTurnOff();
        }
    }
    handBackWhenDue("helper back");
}

// ---- switch, quit and launch

void PasswordAfterCloseRuntime::settingsChanged() {
    const bool on = env.defaults->value(enabledKey);
    // Other settings changes arrive here too; comparing with lastSwitch limits the hand-back to a
    // real change of the switch.
    if (on != lastSwitch) {
        lastSwitch = on;
        if (!started) return;
        if (!on) {
            // A turn-off in flight can't be undone before its reply, so turnOffDone is left to do
            // it. If a debt exists and nothing is running, the branch below hands back at once.
            if (policy.busy && !policy.owesRestore) policy.restoreWhenIdle = true;
            if (!policy.busy && policy.owesRestore) {
                policy.handBackDue = true;
                policy.busy = true;
                handBack("module turned off");
            }
            clearSkip();
        }
        refreshScreenLockInterest();
        syncHelperUser();
    }
    if (started) syncConnection();
}

void PasswordAfterCloseRuntime::becameActive() {
    if (started) syncConnection();
}

void PasswordAfterCloseRuntime::appWillQuit() {
    if (!started) return;
    invalidate(lockTimer);
    invalidate(retryTimer);
    observers.clear();
    // Set before the hand-back, so that from here on scheduleRetry and the event handlers return
    // early.
    started = false;
    turnOffSkipped = false;
    helperBackSinceSkip = false;
    lateTurnOffRunning = false;
    // A running turn-off isn't waited for. Should its reply still arrive, turnOffDone hands back;
    // otherwise the journal entry remains for the next start.
    if (policy.busy && !policy.owesRestore) policy.restoreWhenIdle = true;
    if (policy.busy || !policy.owesRestore) return;
    policy.handBackDue = true;
    policy.busy = true;
    // Uses the waiting call, with quitWait as its limit, because a callback might come after the
    // process has ended. The entry is removed only on a settled result.
    const auto result = env.helper->setTouchIDUnlockAndWait(restoreRequest(applied), quitWait);
    if (passwordAfterCloseHandBackSettled(result)) {
        policy.owesRestore = false;
        policy.sawLock = false;
        policy.handBackDue = false;
        policy.busy = false;
        env.journal->remove(passwordAfterCloseModuleID);
        log("Touch ID hand-back at quit settled (" + passwordAfterCloseResultText(result) + ")");
    } else {
        policy.busy = false;
        log("Touch ID hand-back at quit not settled (" + passwordAfterCloseResultText(result) + "); retried at the next launch");
    }
}

void PasswordAfterCloseRuntime::replay(const PasswordAfterCloseJournalEntry& entry, RestoreJournal::Completion completion) {
    // An entry that isn't system-wide is reported as done without asking the helper.
    if (!entry.systemWide) {
        log("dropped an entry from the per-user build (if Touch ID unlock is off, turn it on in System Settings, Touch ID & Password)");
        completion(true);
        return;
    }
    applied = entry.applied;
    // Keeps a close during the replay from starting a turn-off beside it.
    policy.busy = true;
    syncHelperUser();
    std::weak_ptr<PasswordAfterCloseRuntime> weak = weak_from_this();
    env.helper->setTouchIDUnlock(restoreRequest(applied), [weak, completion](std::optional<HelperSettingResult> result) {
        auto self = weak.lock();
        if (!self) {
            completion(false);
            return;
        }
        self->policy.busy = false;
        if (passwordAfterCloseHandBackSettled(result)) {
            completion(true);
            self->handBackSettled(*result, "after an unfinished run");
        } else {
            // Takes the old debt into this run, already due, so it follows the same retry path as
            // a hand-back that failed after an unlock.
            self->policy.owesRestore = true;
            self->policy.handBackDue = true;
            completion(false);
            self->log("launch hand-back not settled: " + passwordAfterCloseResultText(result));
            self->scheduleRetry();
        }
        self->refreshScreenLockInterest();
        self->syncHelperUser();
    });
}

// ---- helper user, connection hold, screen-lock interest

void PasswordAfterCloseRuntime::syncHelperUser() {
    const bool needed = (lastSwitch && env.isReleased()) || policy.owesRestore || policy.busy ||
                        env.journal->contains(passwordAfterCloseModuleID);
    if (needed) {
        if (!required) {
            required = true;
            releaseChecked = false;
            env.helper->require();
        }
        return;
    }
    // releaseChecked limits the check to once per idle period. It starts out false, so the first
    // idle pass also releases a use that this run never required.
    if (releaseChecked) return;
    required = false;
    releaseChecked = true;
    if (env.helper->isUser()) env.helper->release();
}

void PasswordAfterCloseRuntime::syncConnection() {
    syncHelperConnection(*env.helper, holdsConnection, started && moduleOn(), "helper connection held while on",
                         [this](const std::string& line) { log(line); });
}

void PasswordAfterCloseRuntime::refreshScreenLockInterest() {
    const bool wants = wantsScreenLockEvents();
    // Tells the hub only about changes, so callers can run this after each state change without
    // restarting the polling.
    if (wants == lastWantsScreenLock) return;
    lastWantsScreenLock = wants;
    if (auto h = host.lock())
        if (auto* hub = h->moduleHub()) hub->refreshScreenLockPolling();
}
