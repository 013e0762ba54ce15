#pragma once

#include <optional>
#include <string>

enum class LidHardwareEvent { closed, opened, unknown };

// "closed", "open", or "unavailable" when the lid could not be read.
const char* lidStateText(std::optional<bool> closed);

// Drops repeated lid readings so that only real edges reach the arming core.
struct LidStateTransitionFilter {
    std::optional<bool> lastKnownClosed;

    std::optional<LidHardwareEvent> observe(std::optional<bool> reading) {
        if (!reading) return LidHardwareEvent::unknown;
        if (!lastKnownClosed) {
            lastKnownClosed = reading;
            // A first known "open" is not an edge; a first known "closed" is.
            if (*reading) return LidHardwareEvent::closed;
            return std::nullopt;
        }
        if (*reading == *lastKnownClosed) return std::nullopt;
        lastKnownClosed = reading;
        return *reading ? LidHardwareEvent::closed : LidHardwareEvent::opened;
    }
};
