/*
 * Checks how an override, the system option source and observers work together on the one shared
 * accessibility object. Since that object outlives each test, the fixture clears the override and
 * the source afterwards.
 */
#include "QuillmoorTokens/QuillAccessibility.h"

#include <gtest/gtest.h>

class AccessibilityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    a11y.setOverride(std::nullopt);
    a11y.setSystemOptions(nullptr);
  }
  QuillAccessibility& a11y = QuillAccessibility::shared();
};

TEST_F(AccessibilityTest, OverrideReplacesTheSystemValues) {
  QuillAccessibility::Options system{.increaseContrast = true};
  // The source captures the local by reference, so later edits to system are what the next read
  // sees.
  a11y.setSystemOptions([&] { return system; });
  EXPECT_TRUE(a11y.increaseContrast());
  EXPECT_FALSE(a11y.reduceMotion());

  int changes = 0;
  QuillObservation o = a11y.observe([&] { ++changes; });
  a11y.setOverride(QuillAccessibility::Options{.reduceMotion = true});
  EXPECT_TRUE(a11y.reduceMotion());
  EXPECT_FALSE(a11y.increaseContrast());
  a11y.setOverride(QuillAccessibility::Options{.reduceMotion = true});  // same value: no post
  EXPECT_EQ(changes, 1);

  // A system change still goes out while overridden; getters keep the override.
  system.reduceMotion = false;
  // The field already held false, so this also shows that the call notifies without comparing old
  // and new options.
  a11y.systemOptionsDidChange();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(a11y.reduceMotion());

  a11y.setOverride(std::nullopt);
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(a11y.reduceMotion());
  EXPECT_TRUE(a11y.increaseContrast());
  // No override is left to remove, so the count stays at 3.
  a11y.setOverride(std::nullopt);
  EXPECT_EQ(changes, 3);
}

TEST_F(AccessibilityTest, ReleasedObservationIsNotCalled) {
  int a = 0, b = 0;
  QuillObservation keep = a11y.observe([&] { ++a; });
  // Held through a pointer so the test can end this observation between two notifications: a hears
  // both, b only the first.
  auto dropped = std::make_unique<QuillObservation>(a11y.observe([&] { ++b; }));
  a11y.systemOptionsDidChange();
  dropped.reset();
  a11y.systemOptionsDidChange();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

TEST_F(AccessibilityTest, ObserverReleasedDuringDeliveryIsSkipped) {
  std::unique_ptr<QuillObservation> second;
  int secondCalls = 0;
  // Captures second by reference while it is still empty; it is filled on the next line. The
  // expected 0 holds only if first is delivered before second, so the test also depends on
  // delivery in order of registration.
  QuillObservation first = a11y.observe([&] { second.reset(); });
  second = std::make_unique<QuillObservation>(a11y.observe([&] { ++secondCalls; }));
  a11y.systemOptionsDidChange();
  EXPECT_EQ(secondCalls, 0);
}
