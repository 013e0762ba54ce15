/*
 * Checks dissolve transitions and the edge current view against a virtual clock. The Motion
 * fixture holds a VirtualTimers that tests advance by hand, then they read the layer's presented
 * mask or opacity, or count completion calls. The edge current is driven more directly, by passing
 * timestamps to frame(). Accessibility options are shared state that would leak between tests, so
 * TearDown clears the override.
 */
#include "QuillmoorDesign/Dither/DitherDissolve.h"
#include "QuillmoorDesign/Dither/EdgeCurrent.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

namespace {

// Counts only fully opaque pixels. The frames hold one pixel per cell, so a 10 by 5 view, rounded
// up to 4 by 2 cells, gives 8 when all are lit.
int litCells(const QImage& frame) {
  int n = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) n += qAlpha(frame.pixel(x, y)) == 255;
  return n;
}

class Motion : public ::testing::Test {
 protected:
  void SetUp() override { ensureQtApp(); }
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  VirtualTimers clock;
};

}  // namespace

TEST_F(Motion, ADissolveShowsItsSixFramesAtTheirTimes) {
  QuillView view;
  view.resize(10, 5);  // 4x2 cells
  std::vector<int> expected{0, 1, 2, 4, 6, 8};
  std::vector<int> lit;
  for (const auto& f : DitherDissolve::frames(QSizeF(10, 5), true)) lit.push_back(litCells(f));
  EXPECT_EQ(lit, expected);

  int completions = 0;
  DitherDissolve::reveal(&view, [&] {
    ++completions;
    EXPECT_EQ(view.layer()->mask, nullptr);
    EXPECT_EQ(view.layer()->opacity(), 1);
  });
  ASSERT_NE(view.layer()->mask, nullptr);
  clock.advance(0.03);  // read each frame in its middle
  // Samples fall at 0.03, 0.09 and so on to 0.33 s; the last advance reaches 0.39 s, past the
  // sixth 60 ms frame, so the completion has run by then.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(litCells(view.layer()->mask->presentationContents()), expected[static_cast<std::size_t>(k)]) << k;
    clock.advance(0.06);
  }
  EXPECT_EQ(completions, 1);

  // A view of no size still gets one cell, lit from the second frame on.
  const auto empty = DitherDissolve::frames(QSizeF(0, 0), true);
  EXPECT_EQ(litCells(empty[0]), 0);
  EXPECT_EQ(litCells(empty[1]), 1);
}

TEST_F(Motion, UnderReduceMotionHideFadesFromWhatIsShown) {
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  QuillView view;
  view.resize(10, 10);
  view.setWantsLayer(true);
  view.layer()->setOpacity(0.5);
  bool done = false;
  DitherDissolve::hide(&view, [&] {
    done = true;
    EXPECT_EQ(view.layer()->opacity(), 0);
  });
  // A fade that began at full opacity would read 1 here and make a half-hidden view flash.
  EXPECT_NEAR(view.layer()->presentationOpacity(), 0.5, 1e-9);
  clock.advance(0.075);
  EXPECT_NEAR(view.layer()->presentationOpacity(), 0.25, 1e-9);
  clock.advance(0.1);
  EXPECT_TRUE(done);
}

// What waits for a transition (a page swap) is told it ended even when the
// view went first, once, and not from inside the view's destructor.
TEST_F(Motion, ADissolveOfAFreedViewStillCallsItsCompletionOnce) {
  for (bool reduceMotion : {false, true}) {
    QuillAccessibility::Options o;
    o.reduceMotion = reduceMotion;
    QuillAccessibility::shared().setOverride(o);
    auto* view = new QuillView;
    view->resize(30, 30);
    int called = 0;
    DitherDissolve::hide(view, [&] { ++called; });
    clock.advance(0.05);
    delete view;
    EXPECT_EQ(called, 0) << "not from the destructor";
    // The completion may arrive as a posted event or from a timer, so both are flushed; the second
    // drain would also expose a repeated call.
    QCoreApplication::sendPostedEvents();
    clock.advance(1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(called, 1) << "reduce motion " << reduceMotion;
  }
  QuillAccessibility::shared().setOverride(std::nullopt);
  // A view that lives to the end: once, at the end.
  QuillView kept;
  kept.resize(30, 30);
  int called = 0;
  DitherDissolve::reveal(&kept, [&] { ++called; });
  clock.advance(1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(called, 1);
}

TEST(SplitMix, TheFirstOutputsMatchThePublishedGenerator) {
  SplitMix64 g(0);
  EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
  SplitMix64 h(0);
  // unit() keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, giving a
  // value from 0 up to but not including 1.
  EXPECT_EQ(h.unit(), static_cast<double>(0xE220A8397B1DCDAFull >> 11) / 9007199254740992.0);
}

TEST_F(Motion, TheEdgeCurrentFeedsGatesFramesAndFadesOut) {
  QWidget window;
  window.resize(400, 300);
  EdgeCurrentView current(30, &window);

  current.setHover(true);  // no target yet: nothing
  EXPECT_FALSE(current.isRunning());

  current.setTargetSize(QSizeF(100, 40));
  // The pad is 30 cells of 3 pt, 90 pt a side: 100 + 180 = 280 pt needs 94 cells and 40 + 180 =
  // 220 pt needs 74, so the canvas rounds up to 282 by 222 pt.
  EXPECT_EQ(current.canvas()->cellsWide(), 94);
  EXPECT_EQ(current.canvas()->cellsHigh(), 74);
  EXPECT_EQ(current.canvas()->frame.size(), QSizeF(282, 222));

  current.setTargetSize(QSizeF(60, 30));
  current.setHover(true);
  EXPECT_DOUBLE_EQ(current.perSecond(), 3);
  EXPECT_EQ(current.particleCount(), 7u);
  EXPECT_TRUE(current.isRunning());
  current.setHover(true);
  EXPECT_EQ(current.particleCount(), 7u) << "no second prewarm";

  current.frame(10.0);  // first frame: energy 0.07
  const double first = current.energy();
  current.frame(10.02);  // inside the 30 fps gate: ignored
  EXPECT_EQ(current.energy(), first);

  // Energy at 1, then leaving: a tenth per processed frame, stopped after 38.
  current.stopAndClear();
  current.setHover(true);
  double t = 20;
  for (int i = 0; i < 200; ++i) current.frame(t += 0.04);
  current.setHover(false);
  int frames = 0;
  while (current.isRunning() && frames < 100) {
    current.frame(t += 0.04);
    ++frames;
  }
  // At a tenth less per frame, energy is about 0.0203 after 37 frames and 0.0182 after 38, so this
  // count pins the stop level between them.
  EXPECT_EQ(frames, 38);
  EXPECT_TRUE(current.canvas()->contents.isNull());
}

TEST_F(Motion, TheEdgeCurrentStopsWhenHiddenOrUnderReduceMotion) {
  QWidget window;
  window.resize(400, 300);
  window.show();
  auto* current = new EdgeCurrentView(30, &window);
  current->setTargetSize(QSizeF(60, 30));
  current->setHover(true);
  ASSERT_TRUE(current->isRunning());
  window.hide();
  EXPECT_FALSE(current->isRunning());

  window.show();
  current->setHover(true);
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  EXPECT_FALSE(current->isRunning());
  current->setHover(true);
  EXPECT_FALSE(current->isRunning());
  QuillAccessibility::shared().setOverride(std::nullopt);

  current->setHover(true);
  delete current;  // the frame clock goes with it
  clock.advance(1);
  EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(Motion, PreviewsAreRepeatable) {
  EdgeCurrentView a(30), b(30);
  a.setTargetSize(QSizeF(120, 42));
  b.setTargetSize(QSizeF(120, 42));
  const auto before = a.canvas()->buffer;
  a.renderPreview(0, 7);
  EXPECT_EQ(a.canvas()->buffer, before);
  // a has already been asked for one preview and b for none, so equal buffers show that nothing
  // carries over from an earlier call.
  a.renderPreview(1.5, 7);
  b.renderPreview(1.5, 7);
  EXPECT_EQ(a.canvas()->buffer, b.canvas()->buffer);
  // Two blank buffers would also compare equal, so something must be drawn.
  EXPECT_TRUE(std::any_of(a.canvas()->buffer.begin(), a.canvas()->buffer.end(), [](auto p) { return p != 0; }));
}
