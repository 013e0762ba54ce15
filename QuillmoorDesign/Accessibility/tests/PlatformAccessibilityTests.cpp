/*
 * Follows a display option from the simulated Mac through the notification and the main queue to
 * subscribers of the shared QuillAccessibility. The fixture starts the feed before each test and
 * stops it afterwards, because the shared object outlives a single test. A change becomes visible
 * there after deliver() has run.
 */
#include "QuillmoorDesign/Accessibility/PlatformAccessibility.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/Workspace/Accessibility.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <gtest/gtest.h>

class PlatformAccessibility : public ::testing::Test {
 protected:
  void SetUp() override { Quill::usePlatformAccessibility(); }
  void TearDown() override { Quill::stopPlatformAccessibility(); }
  // Order matters: delivering the events puts the observer's callback on the main queue, and
  // running the loop then executes it.
  void deliver() {
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
  }
  // Members are constructed before SetUp and destroyed after TearDown, so the home and the loop
  // exist for as long as the feed does.
  TempHome home;
  Dispatch::TestLoop loop;
  QuillAccessibility& a11y = QuillAccessibility::shared();
};

TEST_F(PlatformAccessibility, TheMacsDisplayOptionsReachEverySubscriberOnTheMainQueue) {
  int changes = 0;
  auto observation = a11y.observe([&] { ++changes; });
  EXPECT_FALSE(a11y.increaseContrast());

  Workspace::setAccessibilityDisplayShouldIncreaseContrast(true);
  EXPECT_FALSE(a11y.increaseContrast()) << "nothing changes before the notification is delivered";
  deliver();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(a11y.increaseContrast());

  Workspace::setAccessibilityDisplayShouldReduceTransparency(true);
  Workspace::setAccessibilityDisplayShouldReduceMotion(true);
  deliver();
  // Two options changed before one delivery still give two announcements, 1 + 2 = 3; they are not
  // merged.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(a11y.options(), (QuillAccessibility::Options{true, true, true, false}));

  // Setting a value it already has is no change and posts nothing.
  Workspace::setAccessibilityDisplayShouldReduceMotion(true);
  deliver();
  EXPECT_EQ(changes, 3);

  // An override still wins while the Mac's options keep being announced.
  a11y.setOverride(QuillAccessibility::Options{});
  EXPECT_EQ(changes, 4);
  Workspace::setAccessibilityDisplayShouldIncreaseContrast(false);
  deliver();
  // The change is counted although the override hides its effect on the values.
  EXPECT_EQ(changes, 5);
  EXPECT_FALSE(a11y.reduceMotion());
  a11y.setOverride(std::nullopt);
  // Reduce Motion was left on in the Mac's options, so removing the override reveals it again.
  EXPECT_TRUE(a11y.reduceMotion());
}

TEST_F(PlatformAccessibility, AFailedReadCountsAsEveryOptionOff) {
  Workspace::setAccessibilityDisplayShouldReduceMotion(true);
  ASSERT_EQ(Sim::Control::injectFailure("accessibility.read", std::nullopt, 1), Sim::Control::Result::done);
  // This read uses up the single injected failure and reports the option as off although it was
  // set; the next read succeeds.
  EXPECT_FALSE(Workspace::accessibilityDisplayOptions().reduceMotion);
  EXPECT_TRUE(Workspace::accessibilityDisplayOptions().reduceMotion) << "a failure injected once fails once";
}
