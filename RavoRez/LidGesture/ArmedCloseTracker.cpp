/*
 * Follows a lid close in two states: idle, it tracks the highest angle and engages after a large
 * enough drop; engaged, it tracks the lowest angle and ends on a large enough rise. NaN marks
 * either extreme as unset.
 */
#include "RavoRez/LidGesture/ArmedCloseTracker.h"

#include <algorithm>
#include <cmath>

namespace {
// NaN counts as smaller than anything for the maximum, larger for the minimum.
double maxNaNLow(double a, double b) { return std::isnan(a) ? b : std::max(a, b); }
double minNaNHigh(double a, double b) { return std::isnan(a) ? b : std::min(a, b); }
}  // namespace

ArmedCloseTracker::Change ArmedCloseTracker::push(double angle, double shaped, bool watching, bool optionHeld,
                                                  bool gestureActive, bool retracted) {
    if (gestureActive) {
        // The tilt gesture takes the void over.
        const bool was = engaged_;
        reset();
        return was ? Change::handedOver : Change::none;
    }
    if (!engaged_) {
        if (watching && !optionHeld) {
            baseline = maxNaNLow(baseline, angle);
            // With the default 20 degrees, a highest angle of 110 engages at 90. A NaN angle makes
            // the comparison false.
            if (baseline - angle >= engageDegrees) {
                engaged_ = true;
                startProgress_ = shaped;
                mostClosed = angle;
                return Change::engaged;
            }
            return Change::none;
        }
        // Holding Option leaves the close to the tilt gesture.
        baseline = std::numeric_limits<double>::quiet_NaN();
        return Change::none;
    }
    mostClosed = minNaNHigh(mostClosed, angle);
    // With Option held, only `retracted` ends following. Otherwise a rise does too: from a low of
    // 40, at 55 by default.
    const bool ends = optionHeld ? retracted : (retracted || angle - mostClosed >= reverseCancelDegrees);
    if (!ends) return Change::none;
    engaged_ = false;
    startProgress_ = 0;
    mostClosed = std::numeric_limits<double>::quiet_NaN();
    baseline = angle;  // a new engagement needs a fresh close from here
    return Change::ended;
}

double ArmedCloseTracker::progress(double shaped) const {
    if (!engaged_) return 0;
    // Started at 0.4, a shaped 0.7 gives 0.3 / 0.6 = 0.5. The floor keeps the divisor positive
    // when following starts near 1.
    const double p = (shaped - startProgress_) / std::max(1 - startProgress_, 0.001);
    return std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
}

void ArmedCloseTracker::reset() {
    engaged_ = false;
    startProgress_ = 0;
    baseline = std::numeric_limits<double>::quiet_NaN();
    mostClosed = std::numeric_limits<double>::quiet_NaN();
}

void ArmedCloseTracker::dropBaseline() {
    if (!engaged_) baseline = std::numeric_limits<double>::quiet_NaN();
}
