/*
 * Checks QuillView and the notification record of QuillAX through a Probe that counts the calls it
 * receives. Geometry and cursor tests place views in plain windows that are not shown and compare
 * exact rectangles. Rendering tests read single pixels from renderImage(), with VirtualTimers
 * standing in for the clock. The accessibility override, the cursor hook and the notification
 * record are process-wide, so tests that set them also put them back.
 */
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

namespace {

// The overrides do not call the base class, so a display-option change raises optionChanges
// without also asking for a layout that would disturb the layouts count.
class Probe : public QuillView {
 public:
  explicit Probe(bool flipped, QWidget* parent = nullptr) : QuillView(parent), flipped_(flipped) {}
  bool isFlipped() const override { return flipped_; }
  int optionChanges = 0;
  int layouts = 0;
  int windowMoves = 0;
  std::vector<QRectF> wanted;

 protected:
  void accessibilityOptionsDidChange() override { ++optionChanges; }
  void layout() override { ++layouts; }
  void viewDidMoveToWindow() override { ++windowMoves; }
  void resetCursorRects() override {
    for (const auto& r : wanted) addClickableCursorRect(r, true);
  }
  bool flipped_;
};

class QuillViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureQtApp(); }
  // The override lives in a shared object and would otherwise carry over into the next test.
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
};

// A 4 × 2 layered view filled with one colour by a sublayer.
void fillLayered(Probe& view, QuillColor color) {
  view.resize(4, 2);
  view.setWantsLayer(true);
  auto fill = std::make_shared<QuillLayer>();
  fill->frame = QRectF(0, 0, 4, 2);
  fill->backgroundColor = color;
  view.layer()->addSublayer(fill);
}

}  // namespace

TEST_F(QuillViewTest, WindowCoordinatesHaveTheirOriginAtTheBottomLeft) {
  QWidget window;
  window.resize(300, 200);
  Probe flipped(true, &window), unflipped(false, &window);
  flipped.setGeometry(30, 40, 60, 50);    // Qt: top-left 30,40
  unflipped.setGeometry(30, 40, 60, 50);

  // A flipped view's (0, 0) is its top-left corner: 200 - 40 = 160 up.
  EXPECT_EQ(flipped.windowOrigin(), QPointF(30, 160));
  // An unflipped view's (0, 0) is its bottom-left corner: 200 - 90 = 110 up.
  EXPECT_EQ(unflipped.windowOrigin(), QPointF(30, 110));
  // In a view 50 high, y = 50 is the top edge, 40 below the window's top: 200 - 40 = 160.
  EXPECT_EQ(unflipped.convertToWindow(QPointF(10, 50)), QPointF(40, 160));
  // 150 up is 50 down from the top; less the view's origin (30, 40), the point is (10, 10).
  EXPECT_EQ(flipped.convertFromWindow(QPointF(40, 150)), QPointF(10, 10));
  EXPECT_EQ(unflipped.toQt(QRectF(0, 0, 10, 5)), QRectF(0, 45, 10, 5));
  EXPECT_EQ(flipped.toQt(QRectF(0, 0, 10, 5)), QRectF(0, 0, 10, 5));
}

TEST_F(QuillViewTest, VisibleRectIsClippedByEveryAncestor) {
  QWidget window;
  window.resize(100, 100);
  Probe view(true, &window);
  view.setGeometry(60, -20, 80, 60);
  // 60 + 80 passes the right edge at 100, leaving 40 of the width, and the top 20 rows lie above
  // the window.
  EXPECT_EQ(view.visibleRect(), QRectF(0, 20, 40, 40));
  view.setGeometry(200, 0, 10, 10);
  EXPECT_TRUE(view.visibleRect().isEmpty());
}

TEST_F(QuillViewTest, DisplayOptionChangesReachLiveViewsOnly) {
  auto* view = new Probe(true);
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  EXPECT_EQ(view->optionChanges, 1);
  delete view;
  QuillAccessibility::shared().setOverride(std::nullopt);  // must not reach the freed view
}

TEST_F(QuillViewTest, LayoutRunsOnResizeAndOnceForManyRequests) {
  Probe view(true);
  view.resize(10, 10);
  // A widget that has not been shown gets no resize event yet, so this call notices the changed
  // size and runs the single layout.
  view.layoutSubtreeIfNeeded();
  const int afterResize = view.layouts;
  EXPECT_EQ(afterResize, 1);
  view.setNeedsLayout();
  view.setNeedsLayout();
  // Delivers the one event that both requests share.
  QCoreApplication::processEvents();
  EXPECT_EQ(view.layouts, afterResize + 1);
  // Nothing is pending and the size is unchanged, so no further pass runs.
  view.layoutSubtreeIfNeeded();
  EXPECT_EQ(view.layouts, afterResize + 1);
}

TEST_F(QuillViewTest, CursorRectsAreLimitedToTheVisibleRectAndReported) {
  QWidget window;
  window.resize(100, 100);
  Probe view(true, &window);
  view.setGeometry(50, 0, 100, 20);  // half outside the window
  std::vector<QRectF> recorded;
  QuillCursorRects::record = [&](QWidget*, const QRectF& r, Qt::CursorShape) { recorded.push_back(r); };
  view.wanted = {view.bounds(), QRectF(70, 0, 10, 10)};  // the second lies wholly out of sight
  ASSERT_EQ(view.cursorRects().size(), 1u);
  EXPECT_EQ(view.cursorRects()[0].rect, QRectF(0, 0, 50, 20));
  // A single report although cursorRects() is called more than once: later calls read the cache.
  EXPECT_EQ(recorded, std::vector<QRectF>{QRectF(0, 0, 50, 20)});
  EXPECT_EQ(view.cursorAt(QPointF(10, 10)), Qt::PointingHandCursor);
  EXPECT_EQ(view.cursorAt(QPointF(60, 10)), Qt::ArrowCursor);
  // The hook captures a local by reference and must not outlive it.
  QuillCursorRects::record = nullptr;
}

TEST_F(QuillViewTest, MovingToAnotherWindowIsReportedOncePerMove) {
  QWidget a, b;
  Probe view(true, &a);
  const int start = view.windowMoves;
  view.setParent(&b);
  EXPECT_EQ(view.windowMoves, start + 1);
  // The window stays the same, so there is nothing new to report.
  view.setParent(&b);
  EXPECT_EQ(view.windowMoves, start + 1);
}

TEST_F(QuillViewTest, ALayerMaskAndOpacityShowInTheRender) {
  VirtualTimers clock;
  Probe view(true);
  fillLayered(view, QuillColor(1, 1, 1));
  auto mask = std::make_shared<QuillLayer>();
  mask->frame = QRectF(0, 0, 4, 2);
  // Two pixels stretched over 4 × 2: the left half is kept, the right half erased. The corners are
  // sampled because they lie farthest from the seam.
  QImage m(2, 1, QImage::Format_RGBA8888_Premultiplied);
  m.setPixel(0, 0, qRgba(255, 255, 255, 255));
  m.setPixel(1, 0, qRgba(0, 0, 0, 0));
  mask->contents = m;
  view.layer()->mask = mask;
  QImage shot = view.renderImage();
  EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(shot.pixel(3, 1)), 0);

  view.layer()->mask = nullptr;
  // The layer's own opacity is 0, so whatever shows comes from the animation: halfway from 0 to 1
  // gives an alpha of about 0.5 × 255, or 128.
  view.layer()->setOpacity(0);
  view.layer()->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0, 1, 1.0), "fade");
  clock.advance(0.5);
  shot = view.renderImage();
  EXPECT_NEAR(qAlpha(shot.pixel(3, 1)), 128, 2);
}

// A layer at no opacity (a fade at rest) and its sublayers are not drawn at
// all: its contents are not even made until it shows, and what the view
// shows is the same as without it.
TEST_F(QuillViewTest, ALayerAtNoOpacityIsNotDrawn) {
  VirtualTimers clock;
  Probe view(true);
  fillLayered(view, QuillColor(0, 0, 1));
  const QImage without = view.renderImage();

  auto fade = std::make_shared<QuillLayer>();
  fade->frame = QRectF(0, 0, 4, 2);
  // Counts how often the layer is asked for its image.
  int made = 0;
  fade->makeContents = [&made] {
    ++made;
    QImage white(1, 1, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    return white;
  };
  auto inside = std::make_shared<QuillLayer>();
  inside->frame = QRectF(0, 0, 2, 2);
  inside->backgroundColor = QuillColor(1, 0, 0);
  fade->addSublayer(inside);
  fade->setOpacity(0);
  view.layer()->addSublayer(fade);
  EXPECT_EQ(view.renderImage(), without);
  EXPECT_EQ(made, 0);

  fade->setOpacity(1);
  const QImage shown = view.renderImage();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(QColor(shown.pixel(3, 1)), QColor(Qt::white));
  // The red sublayer covers the left 2 × 2 and is painted over its parent's white contents, which
  // remain visible on the right.
  EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::red));
}

// Accessibility notifications are kept only while a test records them, and
// then only the newest: a long-running application keeps none.
TEST_F(QuillViewTest, NotificationsAreKeptOnlyWhileRecordedAndBounded) {
  QWidget view;
  // With no recording the limit is 0, so each of these is dropped on arrival.
  for (int i = 0; i < 5000; ++i) QuillAX::post(QuillAX::Notification::valueChanged, &view);
  EXPECT_TRUE(QuillAX::posted().empty()) << QuillAX::posted().size() << " kept with nobody recording";
  {
    QuillAX::Recording recording(4);
    for (int i = 0; i < 10; ++i) QuillAX::announce(&view, QString::number(i), 50);
    ASSERT_EQ(QuillAX::posted().size(), 4u);
    // Ten announcements through a limit of 4 push out 0 to 5 and leave 6 to 9, oldest first.
    EXPECT_EQ(QuillAX::posted().front().announcement, "6");
    EXPECT_EQ(QuillAX::posted().back().announcement, "9");
  }
  QuillAX::post(QuillAX::Notification::layoutChanged, &view);
  EXPECT_TRUE(QuillAX::posted().empty()) << "the record ends with its recording";
}
