/*
 * Feeds the angle filter, the Option gate and the armed-close tracker one sample at a time, with
 * no sensor, queue or real clock. Time is a plain number that gate() moves forward, so holds of
 * many seconds run at once. Each filter and tracker keeps state between samples, so the order of
 * the pushes is part of what is tested.
 */
#include "RavoRez/LidGesture/ArmedCloseTracker.h"
#include "RavoRez/LidGesture/LidFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using Angles = std::vector<std::optional<double>>;

TEST(AngleSampleFilter, DropsImpossibleReadingsAndUnconfirmedJumps) {
    struct Case {
        const char* name;
        std::vector<double> in;
        Angles out;
    };
    const double nan = std::nan("");
    // The limit is 60 degrees. From 10, a reading of 95 is 85 away and is withheld; 96 lies close
    // to that pending value and passes, while 170 is 75 from it and only replaces it.
    const std::vector<Case> cases = {
        {"a jump confirmed by the next reading", {10, 95, 96}, {10, std::nullopt, 96}},
        {"a second wild reading becomes the new pending", {10, 95, 170}, {10, std::nullopt, std::nullopt}},
        {"the first reading is taken whatever it is", {300, 299}, {300, 299}},
        {"exactly the limit passes", {10, 70}, {10, 70}},
        {"out of range leaves the pending jump alone", {10, 95, nan, -1, 361, 96}, {10, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AngleSampleFilter f;
        Angles got;
        for (double a : c.in) got.push_back(f.accept(a));
        EXPECT_EQ(got, c.out);
    }
}

// One sample per element: true = held.
std::vector<bool> gate(OptionGateFilter& f, const std::vector<bool>& held, double& now, double step = 1.0 / 30) {
    // The caller's clock is advanced by reference, so successive calls on one filter form a single
    // unbroken timeline.
    std::vector<bool> out;
    for (bool h : held) {
        out.push_back(f.update(h, now));
        now += step;
    }
    return out;
}

TEST(OptionGateFilter, TrustsOnlyAFreshPressHeldAFewSamples) {
    double now = 0;
    OptionGateFilter f;
    EXPECT_EQ(gate(f, {false, false, true, true, true}, now), (std::vector<bool>{false, false, false, false, true}));
    // A further press needs a clean release first.
    EXPECT_EQ(gate(f, {false, true, true, true}, now), (std::vector<bool>{false, false, false, false}));
    // Two released samples make the next hold count, on its third sample. The single release in
    // the call before was too short, so that press stayed untrusted throughout.
    EXPECT_EQ(gate(f, {false, false, true, true, true}, now), (std::vector<bool>{false, false, false, false, true}));
}

TEST(OptionGateFilter, AKeyHeldFromTheStartIsNeverTrusted) {
    double now = 0;
    OptionGateFilter f;
    // 600 samples are 20 s of holding, and without a release first none of it counts as a fresh
    // press.
    for (bool trusted : gate(f, std::vector<bool>(600, true), now)) EXPECT_FALSE(trusted);
}

TEST(OptionGateFilter, AHoldPastTheLimitLatchesUntilALongRelease) {
    double now = 0;
    OptionGateFilter f;
    gate(f, {false, false, true, true, true}, now);
    ASSERT_TRUE(f.trusted());
    // 8 s of holding after trust.
    auto held = gate(f, std::vector<bool>(8 * 30 + 5, true), now);
    EXPECT_TRUE(held.front());
    EXPECT_FALSE(held.back());
    EXPECT_FALSE(f.trusted());
    // reset() keeps the latch.
    f.reset();
    // Three released and four held samples would normally be enough for trust, so the false at the
    // end shows that the latch outlived the reset.
    auto shortRelease = gate(f, {false, false, false, true, true, true, true}, now);
    EXPECT_FALSE(shortRelease.back());
    // 20 released samples clear it; then a fresh 3-sample hold is trusted.
    auto longRelease = gate(f, std::vector<bool>(20, false), now);
    auto press = gate(f, {true, true, true}, now);
    EXPECT_EQ(press, (std::vector<bool>{false, false, true}));
}

TEST(ArmedCloseTracker, EngagesAfterAPlainCloseAndEndsOnReopen) {
    using Change = ArmedCloseTracker::Change;
    ArmedCloseTracker t;
    EXPECT_EQ(t.push(110, 0.1, true, false, false, false), Change::none);
    EXPECT_EQ(t.push(95, 0.26, true, false, false, false), Change::none);  // 15 degrees
    EXPECT_EQ(t.push(90, 0.31, true, false, false, false), Change::engaged);
    EXPECT_DOUBLE_EQ(t.startProgress(), 0.31);
    EXPECT_EQ(t.push(60, 0.6, true, false, false, false), Change::none);
    EXPECT_EQ(t.push(74, 0.5, true, false, false, false), Change::none);  // 14 degrees up
    EXPECT_EQ(t.push(75, 0.5, true, false, false, false), Change::ended);
    // The new baseline is 75: 20 more degrees are needed.
    EXPECT_EQ(t.push(56, 0.7, true, false, false, false), Change::none);
    EXPECT_EQ(t.push(55, 0.7, true, false, false, false), Change::engaged);
}

TEST(ArmedCloseTracker, OptionAndTheTiltGestureTakeTheCloseOver) {
    using Change = ArmedCloseTracker::Change;
    {
        SCOPED_TRACE("Option clears the baseline");
        ArmedCloseTracker t;
        t.push(110, 0, true, false, false, false);
        // Had the baseline stayed at 110, the 89 that follows would be 21 degrees down and would
        // engage.
        t.push(100, 0, true, true, false, false);
        EXPECT_EQ(t.push(89, 0.3, true, false, false, false), Change::none);  // counts from 89 now
        EXPECT_EQ(t.push(69, 0.5, true, false, false, false), Change::engaged);
    }
    {
        SCOPED_TRACE("with Option held only a retract ends following");
        ArmedCloseTracker t;
        t.push(110, 0, true, false, false, false);
        t.push(80, 0.4, true, false, false, false);
        // 120 is 40 degrees above the lowest angle, far past the 15 that end following when Option
        // is up.
        EXPECT_EQ(t.push(120, 0, true, true, false, false), Change::none);
        EXPECT_EQ(t.push(120, 0, true, true, false, true), Change::ended);
    }
    {
        SCOPED_TRACE("the tilt gesture");
        ArmedCloseTracker t;
        EXPECT_EQ(t.push(110, 0, true, false, true, false), Change::none);
        t.push(110, 0, true, false, false, false);
        t.push(80, 0.4, true, false, false, false);
        // The hand-over also clears the start progress, so a caller that wants to continue from it
        // must read it before this push.
        EXPECT_EQ(t.push(79, 0.41, true, false, true, false), Change::handedOver);
        EXPECT_FALSE(t.engaged());
        EXPECT_EQ(t.startProgress(), 0);
    }
}

TEST(ArmedCloseTracker, ProgressStartsFromNothingAtEngagement) {
    ArmedCloseTracker t;
    EXPECT_EQ(t.progress(0.7), 0);
    t.push(110, 0, true, false, false, false);
    t.push(90, 0.2, true, false, false, false);
    // Engaged at 0.2, so 0.6 is (0.6 - 0.2) / 0.8 = 0.5 of the remaining travel, and a base below
    // 0.2 is held at 0.
    EXPECT_DOUBLE_EQ(t.progress(0.6), 0.5);
    EXPECT_EQ(t.progress(0.1), 0);
    ArmedCloseTracker full;
    full.push(110, 0, true, false, false, false);
    full.push(90, 1.0, true, false, false, false);
    EXPECT_EQ(full.progress(1.0), 0);  // divides by 0.001
}

}  // namespace
