/*
 * Keeps a little history per input, so that one odd sample neither moves the angle nor counts as
 * an Option press.
 */
#include "RavoRez/LidGesture/LidFilters.h"

#include <cmath>

std::optional<double> AngleSampleFilter::accept(double angle) {
    if (!std::isfinite(angle) || !validRange.contains(angle)) return std::nullopt;
    // After 100, a lone 20 is held back; a following 25 lies within 60 of it and is accepted.
    if (!std::isnan(lastAccepted) && std::fabs(angle - lastAccepted) > maxJumpPerSample) {
        // A single wild reading is ignored; a second one near it confirms a real change.
        if (std::isnan(pending) || std::fabs(angle - pending) > maxJumpPerSample) {
            pending = angle;
            return std::nullopt;
        }
    }
    lastAccepted = angle;
    pending = std::numeric_limits<double>::quiet_NaN();
    return angle;
}

bool OptionGateFilter::update(bool raw, double now) {
    if (raw) {
        if (heldStreak < holdSamples) ++heldStreak;
        upStreak = 0;
        if (!trusted_) {
            if (staleLatched) return false;
            if (heldStreak < holdSamples || !cleanUpSeen) return false;
            trusted_ = true;
            trustStart = now;
            // Spent here, so the next press needs fresh up samples.
            cleanUpSeen = false;
        }
        if (!std::isfinite(trustStart)) return true;
        if (now - trustStart < maxHoldSeconds) return true;
        trusted_ = false;
        // A hold that ran out stays untrusted until `staleClearSamples` up samples in a row clear
        // the latch.
        staleLatched = true;
        return false;
    }
    heldStreak = 0;
    trusted_ = false;
    trustStart = std::numeric_limits<double>::quiet_NaN();
    if (upStreak < staleClearSamples) ++upStreak;
    // By default two up samples allow a new press, but a latched one needs twenty.
    if (upStreak >= upSamples) cleanUpSeen = true;
    if (upStreak < staleClearSamples) return false;
    staleLatched = false;
    return false;
}

void OptionGateFilter::reset() {
    trusted_ = false;
    heldStreak = 0;
    upStreak = 0;
    cleanUpSeen = false;
    trustStart = std::numeric_limits<double>::quiet_NaN();
}
