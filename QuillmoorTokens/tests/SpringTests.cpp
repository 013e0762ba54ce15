/*
 * Tests springs and curves as pure functions of time, then the ticker that drives a closure frame
 * by frame. The ticker tests run on VirtualTimers, where time moves only when a test advances it
 * or sets now, so frame counts and elapsed times are exact. In them, run() calls the closure at
 * once with time 0, and later calls come from the repeating timer until the closure returns false,
 * the ticker is stopped or it is destroyed.
 */
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/Spring.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(QuillSpring, BounceIsLimited) {
  // Bounce is held to 0..0.95.
  EXPECT_EQ(QuillSpring(0.3, 1).bounce, 0.95);
  EXPECT_EQ(QuillSpring(0.3, -1).bounce, 0);
  EXPECT_EQ(QuillSpring(0.3, 0.2).bounce, 0.2);
  EXPECT_EQ(QuillSpring::pop, QuillSpring(0.4, 0.3));
}

TEST(QuillSpring, Response) {
  for (const QuillSpring& s : {QuillSpring::snap, QuillSpring::knob, QuillSpring::pop}) {
    EXPECT_EQ(s.value(0), 0);
    EXPECT_EQ(s.value(-1), 0);
  }
  const double pi2 = 2 * std::numbers::pi;
  // This is the critically damped response, 1 - e^(-wt)(1 + wt), with wt equal to one full turn, 2
  // pi, at 0.25 seconds.
  EXPECT_NEAR(QuillSpring::snap.value(0.25), 1 - std::exp(-pi2) * (1 + pi2), 1e-12);
  EXPECT_NEAR(QuillSpring::snap.value(0.25), 0.9864, 1e-4);
  double peak = 0;
  for (int i = 0; i < 2000; ++i) peak = std::max(peak, QuillSpring::pop.value(i / 2000.0));
  // A bounce of 0.3 fits a damping ratio of 0.7, whose overshoot is exp(-0.7 pi / sqrt(1 - 0.49)),
  // about 0.046.
  EXPECT_NEAR(peak, 1.046, 1e-3);
}

TEST(QuillSpring, SettlingDurations) {
  struct Case { const char* name; QuillSpring spring; double settles; };
  const Case cases[] = {
      {"snap", QuillSpring::snap, 0.367},
      {"knob", QuillSpring::knob, 0.375},
      {"pop", QuillSpring::pop, 0.654},
      {"settle", QuillSpring::settle, 0.483},
      {"zero", QuillSpring(0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.spring.settlingDuration(), c.settles, 0.001) << c.name;
  // A spring that never settles inside 4 x duration reports the limit.
  EXPECT_NEAR(QuillSpring(0.1, 0.95).settlingDuration(), 0.4, 1e-9);
}

TEST(QuillCurve, Values) {
  EXPECT_NEAR(QuillCurve::linear().value(0.3), 0.3, 1e-9);
  EXPECT_NEAR(QuillCurve::easeOut().value(0.5), 0.913, 1e-3);
  EXPECT_EQ(QuillCurve::easeOut().value(-0.5), 0);
  EXPECT_EQ(QuillCurve::easeOut().value(1.5), 1);
  EXPECT_EQ(QuillCurve::easeInSoft().value(0), 0);
  EXPECT_LT(QuillCurve::easeInSoft().value(0.5), 0.5);
  // The arguments are time, start and duration. A zero duration acts as a step at the start, and
  // the linear case below gives (1.5 - 1.0) / 2.0 = 0.25.
  EXPECT_EQ(QuillCurve::easeOut().value(2.0, 2.0, 0), 1);
  EXPECT_EQ(QuillCurve::easeOut().value(1.9, 2.0, 0), 0);
  EXPECT_NEAR(QuillCurve::linear().value(1.5, 1.0, 2.0), 0.25, 1e-9);

  const QuillCurve t = QuillCurve::easeOut().timing();
  // The control points pass through float, so the expected value is 0.2f widened, which differs
  // from the double 0.2.
  EXPECT_EQ(t.c1.x(), static_cast<double>(0.2f));
  EXPECT_EQ(t.c2.y(), 1.0);
  EXPECT_NEAR(t.value(0.5), QuillCurve::easeOut().value(0.5), 1e-6);
}

TEST(Lerp, Interpolates) {
  EXPECT_DOUBLE_EQ(Quill::lerp(2, 6, 0.25), 3);
  EXPECT_DOUBLE_EQ(Quill::lerp(2, 6, 1.5), 8);
}

class TickerTest : public ::testing::Test {
 protected:
  // The time scale is a global that VirtualTimers does not restore, so it is reset here for later
  // tests.
  void TearDown() override { Quill::Motion::timeScale = 1.0; }
  VirtualTimers timers;
};

TEST_F(TickerTest, ClosureDoneAtZeroMakesNoTimer) {
  QuillTicker ticker;
  int calls = 0;
  ticker.run([&](double) { ++calls; return false; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ticker.isRunning());
  EXPECT_EQ(timers.liveTimers(), 0u);
}

TEST_F(TickerTest, LateFirstFrameCountsAsOneFrame) {
  struct Case { double delay; double expected; };
  const Case cases[] = {{0.040, 1.0 / 60}, {0.020, 0.020}};
  for (const Case& c : cases) {
    QuillTicker ticker;
    std::vector<double> seen;
    ticker.run([&](double t) { seen.push_back(t); return true; });
    // The main thread was busy: the first fire comes late.
    timers.now += c.delay;
    timers.advance(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[1], c.expected, 1e-9) << c.delay;
    timers.advance(QuillTicker::frame);
    // Time runs on from the corrected first frame, so the excess of a 40 ms delay is dropped for
    // good and does not return as a jump on the next tick.
    EXPECT_NEAR(seen[2], c.expected + QuillTicker::frame, 1e-9);
  }
}

TEST_F(TickerTest, TimeScaleDividesElapsedTime) {
  struct Case { double scale; double factor; };
  // A scale of 0 behaves like 0.01, giving a factor of 100 and no division by zero.
  const Case cases[] = {{2, 0.5}, {0, 100}, {1, 1}};
  for (const Case& c : cases) {
    Quill::Motion::timeScale = c.scale;
    QuillTicker ticker;
    double last = -1;
    ticker.run([&](double t) { last = t; return true; });
    timers.advance(QuillTicker::frame * 3);
    EXPECT_NEAR(last, 3 * QuillTicker::frame * c.factor, 1e-9) << c.scale;
  }
}

TEST_F(TickerTest, RunEndsWhenTheClosureSaysSoOrOnStop) {
  QuillTicker ticker;
  int calls = 0;
  ticker.run([&](double) { return ++calls < 3; });
  timers.advance(1);
  // The immediate call counts as the first, so only two timer ticks follow.
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(ticker.isRunning());

  ticker.run([&](double) { ++calls; return true; });
  ticker.stop();
  timers.advance(1);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(timers.liveTimers(), 0u);
}

TEST_F(TickerTest, RunInsideAFrameReplacesTheRun) {
  QuillTicker ticker;
  int first = 0, second = 0;
  ticker.run([&](double t) {
    ++first;
    if (t == 0) return true;
    // The inner run makes its own call at time 0 straight away, so second is already 1 when the
    // outer closure returns. Its timer is due a full frame later, outside the current advance.
    ticker.run([&](double) { ++second; return true; });
    return false;  // must not end the new run
  });
  timers.advance(QuillTicker::frame);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(ticker.isRunning());
  timers.advance(QuillTicker::frame);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
}

TEST_F(TickerTest, ReleasedTickerCallsNothing) {
  int calls = 0;
  {
    QuillTicker ticker;
    ticker.run([&](double) { ++calls; return true; });
  }
  timers.advance(1);
  // The one call is the immediate one; destroying the ticker ended its timer before the clock
  // moved.
  EXPECT_EQ(calls, 1);
}
