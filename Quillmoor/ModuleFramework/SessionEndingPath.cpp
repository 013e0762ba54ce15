/*
 * Ends an armed or paused session through the closures its owner supplies, and reports how far
 * that got. The checks run in a fixed order: a running ending refuses the call, a missing session
 * stops it, and a core transition postpones it; after that the armed state is tried before the
 * paused one.
 */
#include "Quillmoor/ModuleFramework/SessionEndingPath.h"

std::string sessionEndingOutcomeName(SessionEndingOutcome outcome) {
    switch (outcome) {
    case SessionEndingOutcome::ended: return "ended";
    case SessionEndingOutcome::restorePending: return "restorePending";
    case SessionEndingOutcome::noSession: return "noSession";
    case SessionEndingOutcome::refused: return "refused";
    case SessionEndingOutcome::deferred: return "deferred";
    }
    return "ended";
}

SessionEndingOutcome SessionEndingPath::run(const ArmEndReason& reason,
                                            std::function<void()> completion) const {
    auto write = [this](const std::string& line) { if (log) log(line); };
    // A closure that was not supplied reads as false, so a path with neither isArmed nor isPaused
    // answers noSession.
    auto ask = [](const std::function<bool()>& f) { return f ? f() : false; };
    const std::string prefix = "session ending path (" + reason.logName() + "): ";

    if (ask(isEnding)) {
        write(prefix + "refused inside a pre-ending hook");
        return SessionEndingOutcome::refused;
    }
    if (!ask(isArmed) && !ask(isPaused)) return SessionEndingOutcome::noSession;
    if (ask(isInCoreTransition)) {
        write(prefix + "deferred until the core's handling finishes");
        if (later) {
            // The deferred call works on a copy, since this object may be gone by then. It repeats
            // every check, so a session that ended meanwhile gives noSession and the completion
            // does not run.
            SessionEndingPath copy = *this;
            later([copy, reason, completion]() { copy.run(reason, completion); });
        }
        return SessionEndingOutcome::deferred;
    }
    if (ask(isArmed)) {
        write(prefix + "disarming toward sleep");
        bool confirmed = disarm ? disarm(reason) : false;
        if (!confirmed) {
            write(prefix + "flag clear still failing after retry; flag may persist");
            return SessionEndingOutcome::restorePending;
        }
        if (completion) completion();
        return SessionEndingOutcome::ended;
    }
    bool settled = endPaused ? endPaused(reason) : false;
    if (!settled) {
        write(prefix + "paused session ended; restoration still pending");
        return SessionEndingOutcome::restorePending;
    }
    if (completion) completion();
    return SessionEndingOutcome::ended;
}
