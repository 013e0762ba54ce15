#pragma once

// While the Mac is already armed, a plain close of the lid still lets the
// closing void follow it. The tracker decides when following starts, when it
// stops and how far along the close is, one accepted sample at a time.

#include <limits>

struct ArmedCloseTracker {
    enum class Change { none, engaged, ended, handedOver };

    double engageDegrees = 20;
    double reverseCancelDegrees = 15;

    Change push(double angle, double shaped, bool watching, bool optionHeld, bool gestureActive, bool retracted);
    // The close progress to show for the shaped base progress.
    double progress(double shaped) const;
    void reset();
    // Forgets the highest angle seen, unless following.
    void dropBaseline();

    bool engaged() const { return engaged_; }
    double startProgress() const { return startProgress_; }

private:
    bool engaged_ = false;
    double startProgress_ = 0;
    double baseline = std::numeric_limits<double>::quiet_NaN();
    double mostClosed = std::numeric_limits<double>::quiet_NaN();
};
