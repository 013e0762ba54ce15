/*
 * Moves a tracked view between windows and counts how often its hover state is reset, then checks
 * the cursor of a hand button. The tracking hears of a new window through windowChanged, which a
 * test must call after each change of parent.
 */
#include "QuillmoorDesign/Controls/QuillHover.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

TEST(HoverTracking, WindowChangesAndResignKeyResetTheHost) {
  ensureQtApp();
  QWidget a, b;
  auto* host = new QuillView(&a);
  int resets = 0;
  QuillHoverTracking tracking(host, false, [&] { ++resets; });

  tracking.update();
  tracking.update();
  EXPECT_EQ(host->trackingAreas().size(), 1u) << "one area however often it is updated";

  tracking.windowChanged();
  // The first call counts as a change, since no window was observed before it.
  EXPECT_EQ(resets, 1);
  tracking.windowChanged();
  EXPECT_EQ(resets, 1) << "same window, subscription in place: nothing";

  host->setParent(&b);
  tracking.windowChanged();
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(tracking.observedWindow(), &b);

  QEvent deactivateOld(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&a, &deactivateOld);
  EXPECT_EQ(resets, 2) << "the old window is not heard any more";
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&b, &deactivate);
  EXPECT_EQ(resets, 3);

  // Without a parent the host belongs to nobody, hence the delete at the end.
  host->setParent(nullptr);  // out of every window
  tracking.windowChanged();
  // Two calls without a window add two resets, from 3 to 5.
  tracking.windowChanged();
  EXPECT_EQ(resets, 5) << "without a window every call resets";
  EXPECT_FALSE(tracking.isSubscribed());
  delete host;
}

TEST(HoverTracking, HandButtonsShowTheHandOnlyWhileEnabled) {
  ensureQtApp();
  QWidget window;
  window.resize(100, 100);
  auto* button = new QuillHandButton(&window);
  button->setGeometry(0, 0, 40, 20);
  EXPECT_EQ(button->cursorAt(QPointF(5, 5)), Qt::PointingHandCursor);
  button->setEnabledState(false);
  EXPECT_EQ(button->cursorAt(QPointF(5, 5)), Qt::ArrowCursor);
}
