/*
 * Covers rounding to the 3-point grid, stepped keyframes and values that move in steps over time.
 * The stepped tests advance a virtual clock by hand, so the times are exact and no real waiting is
 * needed. They also count live timers to show that a finished value leaves none behind.
 */
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

namespace M = Quill::Metric;

TEST(Metric, GridValues) {
  EXPECT_EQ(M::settingsWindowWidth, M::sidebarWidth + M::paneWidth);
  EXPECT_EQ(M::hairline, M::cell);
  EXPECT_EQ(M::hairlineHC, 1);
  EXPECT_EQ(M::titlebarHeight, 28);
}

TEST(Metric, Snap) {
  struct Case { double in, snap, snapUp; };
  // snap takes the nearest multiple of 3 with halves away from zero, so 4.5 gives 6 and -4.5 gives
  // -6. snapUp goes toward positive infinity, so -4.5 gives -3 and 3.01 gives 6.
  const Case cases[] = {{4.4, 3, 6}, {4.5, 6, 6}, {-4.5, -6, -3}, {3.01, 3, 6}, {3, 3, 3}, {0, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(M::snap(c.in), c.snap) << c.in;
    EXPECT_EQ(M::snapUp(c.in), c.snapUp) << c.in;
  }
  // Position and size are snapped separately: the width 10 becomes 9. Snapping the edges instead
  // would put the right side, 14.4, at 15 and make the width 12.
  EXPECT_EQ(M::snap(QRectF(4.4, 4.5, 10, 1)), QRectF(3, 6, 9, 0));
}

TEST(Motion, SteppedKeyframes) {
  const auto a = Quill::Motion::stepped("opacity", 0, 1, {0.3, 3});
  EXPECT_EQ(a.keyPath, "opacity");
  EXPECT_TRUE(a.discrete);
  EXPECT_DOUBLE_EQ(a.duration, 0.3);
  // Three steps need four values, because the start counts too. ASSERT stops here on a wrong size,
  // before the loop indexes the vectors.
  ASSERT_EQ(a.values.size(), 4u);
  const double v[] = {0, 1.0 / 3, 2.0 / 3, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(a.values[i], v[i]);
    EXPECT_DOUBLE_EQ(a.keyTimes[i], v[i]);
  }
  // Zero steps must not divide by zero; the result is a single jump from start to end.
  const auto zero = Quill::Motion::stepped("x", 2, 5, {0.1, 0});
  EXPECT_EQ(zero.values, (std::vector<double>{2, 5}));
  EXPECT_EQ(zero.keyTimes, (std::vector<double>{0, 1}));
}

TEST(Motion, Tokens) {
  EXPECT_EQ(Quill::Motion::press, (Quill::Motion::Step{0.12, 2}));
  EXPECT_EQ(Quill::Motion::hover, (Quill::Motion::Step{0.15, 3}));
  EXPECT_EQ(Quill::Motion::edgeFade, (Quill::Motion::Step{0.2, 3}));
  EXPECT_EQ(Quill::Motion::dissolveLevels, (std::vector<int>{0, 8, 16, 32, 48, 64}));
  EXPECT_EQ(Quill::Motion::revealTiming(), QuillCurve::easeOut());
  EXPECT_EQ(Quill::Motion::thumbTiming(), QuillCurve(0.3, 1.35, 0.5, 1.0));
}

class SteppedValueTest : public ::testing::Test {
 protected:
  // One test turns on reduced motion through the shared object, which would make later tests jump
  // instead of step.
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  VirtualTimers timers;
};

TEST_F(SteppedValueTest, EdgeFadeTakesThreeSteps) {
  SteppedValue v(0, Quill::Motion::edgeFade);
  std::vector<std::pair<double, double>> seen;  // (time, value)
  v.onChange = [&] { seen.push_back({timers.now, v.value()}); };
  const double t0 = timers.now;
  // The first of three steps happens inside set(), so the others follow after 0.0667 s and 0.1333
  // s, and the target is reached before the nominal 0.2 s is over. Advancing by 0.5 s shows that
  // no further call comes.
  v.set(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(seen[0].second, 1.0 / 3);
  EXPECT_TRUE(v.isStepping());
  timers.advance(0.5);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[1].second, 2.0 / 3);
  EXPECT_EQ(seen[2].second, 1.0);  // lands exactly
  EXPECT_NEAR(seen[1].first - t0, 0.2 / 3, 1e-9);
  EXPECT_NEAR(seen[2].first - t0, 0.4 / 3, 1e-9);
  EXPECT_FALSE(v.isStepping());
  EXPECT_EQ(timers.liveTimers(), 0u);
}

TEST_F(SteppedValueTest, PressReachesTheTargetAfterOneInterval) {
  SteppedValue v(0, Quill::Motion::press);
  int calls = 0;
  v.onChange = [&] { ++calls; };
  v.set(10);
  // Two steps in 0.12 s: half the way at once, the rest after 0.06 s.
  EXPECT_EQ(v.value(), 5);
  timers.advance(0.06);
  EXPECT_EQ(v.value(), 10);
  EXPECT_EQ(calls, 2);
}

TEST_F(SteppedValueTest, UnchangedOrReducedMotionCallsOnceWithoutATimer) {
  SteppedValue v(2, Quill::Motion::hover);
  int calls = 0;
  v.onChange = [&] { ++calls; };
  v.set(2);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(v.isStepping());

  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  // Reduced motion goes straight to the target, with one call and no timer.
  v.set(8);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(v.value(), 8);
  EXPECT_FALSE(v.isStepping());
  EXPECT_EQ(timers.liveTimers(), 0u);
}

TEST_F(SteppedValueTest, SetWhileSteppingContinuesFromTheValueReached) {
  SteppedValue v(0, Quill::Motion::hover);
  v.set(3);
  EXPECT_EQ(v.value(), 1);
  // The new run starts at the value reached, 1, not at the old target 3, so its first step lands
  // on 1 - 1/3.
  v.set(0);  // from 1 towards 0 in thirds
  EXPECT_DOUBLE_EQ(v.value(), 2.0 / 3);
  timers.advance(1);
  EXPECT_EQ(v.value(), 0);
  EXPECT_EQ(timers.liveTimers(), 0u);
}

TEST_F(SteppedValueTest, SnapStopsSteppingSilently) {
  SteppedValue v(0, Quill::Motion::hover);
  int calls = 0;
  v.onChange = [&] { ++calls; };
  v.set(3);
  v.snap(7);
  EXPECT_EQ(v.value(), 7);
  EXPECT_EQ(v.target(), 7);
  timers.advance(1);
  // The one call comes from the first step of set(); snap() adds none and cancels the steps still
  // due.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v.value(), 7);
}

TEST_F(SteppedValueTest, ReleasedValueStopsItsTimer) {
  int calls = 0;
  {
    SteppedValue v(0, Quill::Motion::hover);
    v.onChange = [&] { ++calls; };
    v.set(3);
  }
  // The value is already destroyed here, so a timer left running would raise the count above 1.
  timers.advance(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(timers.liveTimers(), 0u);
}
