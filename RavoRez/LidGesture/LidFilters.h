#pragma once

// The two inputs of the lid gesture, cleaned before the progress driver uses
// them: hinge readings that are impossible or jump too far unconfirmed are
// dropped, and a held Option key counts only as a fresh press, held a few
// samples after it was seen up, for at most a maximum hold.

#include <limits>
#include <optional>

struct AngleSampleFilter {
    struct Range {
        double lower = 0;
        double upper = 360;
        bool contains(double v) const { return v >= lower && v <= upper; }
    };
    Range validRange;
    double maxJumpPerSample = 60;

    // The accepted angle, or none when the reading is dropped.
    std::optional<double> accept(double angle);

private:
    double lastAccepted = std::numeric_limits<double>::quiet_NaN();
    double pending = std::numeric_limits<double>::quiet_NaN();
};

struct OptionGateFilter {
    int holdSamples = 3;
    int upSamples = 2;
    double maxHoldSeconds = 8.0;
    int staleClearSamples = 20;

    // One sample of the key (`raw`: held) at `now` seconds; whether the
    // press is trusted now.
    bool update(bool raw, double now);
    void reset();
    bool trusted() const { return trusted_; }

private:
    bool trusted_ = false;
    int heldStreak = 0;
    int upStreak = 0;
    bool cleanUpSeen = false;
    double trustStart = std::numeric_limits<double>::quiet_NaN();
    bool staleLatched = false;
};
