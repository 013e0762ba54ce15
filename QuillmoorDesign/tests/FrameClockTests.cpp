/*
 * Runs a QuillTicker and a SteppedValue on a simulated loop and checks which frames and steps they
 * see. The two clock hooks are process-wide, so they are saved first and put back last, or later
 * tests would inherit them.
 */
#include "QuillmoorDesign/Motion/PlatformFrameClock.h"
#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/Spring.h"

#include <gtest/gtest.h>

TEST(PlatformFrameClock, TickersAndSteppedValuesRunOnTheMainQueueClock) {
  const auto savedTimers = Quill::makeRepeatingTimer;
  const auto savedTime = Quill::mediaTime;
  {
    Dispatch::TestLoop loop;
    Quill::usePlatformFrameClock();

    QuillTicker ticker;
    std::vector<double> elapsed;
    // The first tick at or past 0.05 returns false and ends the run.
    ticker.run([&](double t) { elapsed.push_back(t); return t < 0.05; });
    loop.advance(0.2);
    ASSERT_GE(elapsed.size(), 4u);
    EXPECT_EQ(elapsed.front(), 0);
    EXPECT_NEAR(elapsed[1], QuillTicker::frame, 1e-6);
    EXPECT_FALSE(ticker.isRunning());

    SteppedValue value(0, Quill::Motion::hover);
    value.set(3);
    EXPECT_EQ(value.value(), 1);
    loop.advance(0.05);
    EXPECT_EQ(value.value(), 2);
    // Asleep, frame time stands still and nothing steps.
    loop.sleep(10);
    EXPECT_EQ(value.value(), 2);
    loop.advance(0.05);
    EXPECT_EQ(value.value(), 3);
  }
  Quill::makeRepeatingTimer = savedTimers;
  Quill::mediaTime = savedTime;
}
