#pragma once
// The one way a module ends the armed session: refused inside a pre-ending
// hook, deferred while the core is mid-transition, logged the same way for
// every module.

#include "Quillmoor/Arming/SessionTypes.h"

#include <functional>
#include <string>

enum class SessionEndingOutcome { ended, restorePending, noSession, refused, deferred };
std::string sessionEndingOutcomeName(SessionEndingOutcome outcome);

struct SessionEndingPath {
    std::function<bool()> isArmed;
    std::function<bool()> isPaused;
    std::function<bool()> isEnding;
    std::function<bool(const ArmEndReason&)> disarm;
    std::function<bool(const ArmEndReason&)> endPaused;
    std::function<bool()> isInCoreTransition;
    std::function<void(std::function<void()>)> later;
    std::function<void(const std::string&)> log;

    // The completion runs only when the outcome is `ended`.
    SessionEndingOutcome run(const ArmEndReason& reason,
                             std::function<void()> completion = {}) const;
};
