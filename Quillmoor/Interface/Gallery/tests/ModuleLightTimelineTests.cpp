/*
 * Samples the light timelines at chosen times and compares them with the numbered light frames.
 * Frames last 1/15 s, and light, sweep, edge, drop and scale all follow from the kind and the time
 * alone, so no clock is needed.
 */
#include "Quillmoor/Interface/Gallery/ModuleLightTimeline.h"

#include <gtest/gtest.h>

using T = ModuleLightTimeline;
using L = ModuleSpriteLight;

TEST(ModuleLightTimeline, TurnOnShowsEightFramesOverSixTenthsWithTheDropOnlyFirst) {
    T timeline{T::Kind::turnOn(false)};
    EXPECT_DOUBLE_EQ(timeline.duration(), 0.6);
    EXPECT_EQ(timeline.sample(0).light, L::turnOn(0, false));
    EXPECT_TRUE(timeline.sample(0).drop);
    EXPECT_TRUE(timeline.sample(1.0 / 15 - 0.001).drop);
    EXPECT_FALSE(timeline.sample(1.0 / 15).drop);  // the epsilon puts exactly 1/15 s on frame 1
    EXPECT_EQ(timeline.sample(1.0 / 15).light, L::turnOn(1, false));
    // 0.55 s would be frame 8 by division, but the frames run from 0 to 7, so the last one is
    // held, here and long after the end.
    EXPECT_EQ(timeline.sample(0.55).light, L::turnOn(7, false));
    EXPECT_EQ(timeline.sample(3).light, L::turnOn(7, false));
    EXPECT_EQ(T{T::Kind::turnOn(true)}.sample(0.2).light, L::turnOn(3, true));
}

TEST(ModuleLightTimeline, SweepAndEdge) {
    T on{T::Kind::turnOn(false)};
    EXPECT_DOUBLE_EQ(on.sample(0.05).sweep, 0);
    EXPECT_FALSE(on.sample(0.05).edge);
    EXPECT_GT(on.sample(0.2).sweep, 0);
    EXPECT_TRUE(on.sample(0.2).edge);
    EXPECT_DOUBLE_EQ(on.sample(0.43).sweep, 1);
    EXPECT_FALSE(on.sample(0.5).edge);

    T off{T::Kind::turnOff()};
    EXPECT_NEAR(off.duration(), 1.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(off.sample(0).sweep, 1);
    EXPECT_DOUBLE_EQ(off.sample(4.0 / 15).sweep, 0);
    EXPECT_FALSE(off.sample(0.1).edge);
    EXPECT_EQ(off.sample(0.3).light, L::turnOff(4));
    // Times exactly on a frame boundary, where a rounding error could otherwise show the frame
    // before.
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(off.sample(k / 15.0).light, L::turnOff(k));

    T allow{T::Kind::allow()};
    // Allow begins on turn-on frame 1 and so skips the frame with the drop.
    EXPECT_EQ(allow.sample(0).light, L::turnOn(1, false));
    EXPECT_EQ(allow.sample(0.5).light, L::turnOn(7, false));
    EXPECT_FALSE(allow.sample(0).drop);
    EXPECT_DOUBLE_EQ(allow.sample(0.2).scale, 1);
}

TEST(ModuleLightTimeline, PopPressesThenBumps) {
    EXPECT_DOUBLE_EQ(T::turnOnScale(0), 1);
    EXPECT_LT(T::turnOnScale(0.04), 1);
    EXPECT_GE(T::turnOnScale(0.079), 0.992 - 1e-9);
    double peak = 0;
    // Steps through the bump to find its peak, so the check does not depend on when exactly the
    // peak comes.
    for (double t = 0.08; t < 0.44; t += 0.005) peak = std::max(peak, T::turnOnScale(t));
    EXPECT_GT(peak, 1.02);
    EXPECT_NEAR(T::turnOnScale(0.5), 1.0, 1e-9);
}
