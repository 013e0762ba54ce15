#pragma once

// The lid-open lock: a close that left the panel on owes a confirmed screen
// lock before the panel's brightness comes back.

enum class LidReopenLockFailure { requestUnavailable, confirmationTimedOut };

inline const char* lidReopenLockFailureName(LidReopenLockFailure f) {
    return f == LidReopenLockFailure::requestUnavailable ? "requestUnavailable" : "confirmationTimedOut";
}

struct LidReopenLockAction {
    enum class Case { fail, none, requestLock, confirmed };
    Case kind = Case::none;
    LidReopenLockFailure failure = LidReopenLockFailure::requestUnavailable;

    static LidReopenLockAction none() { return {Case::none}; }
    static LidReopenLockAction requestLock() { return {Case::requestLock}; }
    static LidReopenLockAction confirmed() { return {Case::confirmed}; }
    static LidReopenLockAction fail(LidReopenLockFailure f) { return {Case::fail, f}; }
    bool operator==(const LidReopenLockAction&) const = default;
};

struct LidReopenLockPolicy {
    enum class Phase { idle, lidClosed, awaitingLockConfirmation };
    Phase phase = Phase::idle;
    bool directLockSent = false;

    // At a lid open (trigger "reopen") or a quit (trigger "quit").
    LidReopenLockAction decide(bool screenLocked) {
        if (phase != Phase::lidClosed) return LidReopenLockAction::none();
        if (screenLocked && directLockSent) {
            phase = Phase::idle;
            return LidReopenLockAction::confirmed();
        }
        phase = Phase::awaitingLockConfirmation;
        return LidReopenLockAction::requestLock();
    }

    bool operator==(const LidReopenLockPolicy&) const = default;
};
