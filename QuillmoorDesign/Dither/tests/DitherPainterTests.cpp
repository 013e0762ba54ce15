/*
 * Pins down how the dither painter picks cells: which 3-pt squares of a rect are painted, in which
 * tone, and how masks, keep-clear rects, fades and clip paths narrow the choice. Several tests ask
 * cellsByTone for lists of cell rects, one list per tone, and compare positions instead of pixels;
 * the hairline test draws into an image. The fixture's flipped view fills its window, so view and
 * window coordinates agree and rows count down from the top.
 */
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/MotionDither.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class Flipped : public QuillView {
 public:
  using QuillView::QuillView;
  bool isFlipped() const override { return true; }
};

DitherPainter::ToneFunction always(int t) {
  return [t](int, int, QPointF) { return std::optional<int>(t); };
}

// Cells as (window column, row-from-top within rect) strings for compact checks.
std::set<int> columnsOf(const std::vector<QRectF>& cells, const QuillView& view) {
  // Adding the window origin turns view positions into window columns, so the result does not
  // depend on where the view sits; the set drops repeats from other rows.
  std::set<int> out;
  for (const auto& r : cells) out.insert(static_cast<int>((r.left() + view.windowOrigin().x()) / 3));
  return out;
}

class DitherPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureQtApp();
    window.resize(120, 60);
    view = new Flipped(&window);
    view->setGeometry(0, 0, 120, 60);
  }
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  // Members are built in declaration order before SetUp runs, and a QWidget needs the application
  // object first, so app must stay above window.
  QtAppFirst app;
  QWidget window;
  Flipped* view = nullptr;
};

}  // namespace

TEST_F(DitherPainterTest, PartialCellsAtTheRectsBordersAreNeverPainted) {
  const auto cells = DitherPainter::cellsByTone(QRectF(1, 0, 9, 3), *view, 1, 3, DitherPainter::RowAnchor::top,
                                                std::nullopt, always(0));
  // The rect spans x 1 to 10. Columns 0 (0 to 3) and 3 (9 to 12) are cut by its borders, which
  // leaves 1 and 2.
  EXPECT_EQ(columnsOf(cells[0], *view), (std::set<int>{1, 2}));
}

TEST_F(DitherPainterTest, ABottomAnchorPutsTheMasksLastRowOnTheBottomEdge) {
  // 30 columns of a 6-pt band at the bottom of the view.
  const QRectF band(0, 54, 90, 6);
  std::vector<std::string> rows(2, std::string(30, '.'));
  const auto lists = DitherPainter::cellsByTone(band, *view, 1, 3, DitherPainter::RowAnchor::bottom, std::nullopt,
                                                [](int c, int r, QPointF) -> std::optional<int> {
                                                  return DitherMask::buttonFloor().isOn(c, r) ? std::optional<int>(0)
                                                                                              : std::nullopt;
                                                });
  for (const auto& r : lists[0])
    rows[static_cast<std::size_t>((r.top() - 54) / 3)][static_cast<std::size_t>(r.left() / 3)] = '#';
  EXPECT_EQ(rows[1].substr(0, 16), "#.#...#.#.#...#.");
  EXPECT_EQ(rows[0].substr(0, 16), ".#...#...#...#..");
}

TEST_F(DitherPainterTest, FloorBandsShrinkAwayFromTheKeepClearRect) {
  const QRectF r(0, 0, 60, 30);
  const DitherMask& mask = DitherMask::buttonFloor();
  // With nothing to avoid, the band is three rows, 9 pt, ending at the bottom edge at 30.
  EXPECT_EQ(DitherPainter::floorBand(r, *view, mask, 3, std::nullopt), QRectF(0, 21, 60, 9));
  // The keep-clear rect, grown by a cell, ends 7 pt above the bottom: two rows fit.
  EXPECT_EQ(DitherPainter::floorBand(r, *view, mask, 3, QRectF(0, 10, 60, 10)), QRectF(0, 24, 60, 6));
  // Grown by a cell, the rect ends at 28, leaving 2 pt, less than one row, so there is no band.
  EXPECT_EQ(DitherPainter::floorBand(r, *view, mask, 3, QRectF(0, 15, 60, 10)), std::nullopt);
}

TEST_F(DitherPainterTest, AFadeIsSolidAtItsEdgeAndEmptyAtTheFarSide) {
  for (double y : {0.0, 0.05}) EXPECT_GT(DitherPainter::fadeCoverage(DitherPainter::Edge::top, {0.5, y}, 1, 0), 0.9921875);
  EXPECT_LT(DitherPainter::fadeCoverage(DitherPainter::Edge::top, {0.5, 0.95}, 1, 0), 0.0078125);
  EXPECT_DOUBLE_EQ(DitherPainter::fadeCoverage(DitherPainter::Edge::trailing, {1, 0}, 1, 0), 1);
  const struct { double t, s; } steps[] = {{-1, 0}, {0.5, 0.5}, {2, 1}};
  for (const auto& c : steps) EXPECT_DOUBLE_EQ(DitherPainter::smoothstep(c.t), c.s);
}

TEST_F(DitherPainterTest, ToneAnswersOutOfRangePaintNothing) {
  // Three tones are asked for, so valid answers are 0 to 2; 5 and -1 lie on either side.
  for (int t : {5, -1}) {
    const auto lists = DitherPainter::cellsByTone(QRectF(0, 0, 30, 30), *view, 3, 3, DitherPainter::RowAnchor::window,
                                                  std::nullopt, always(t));
    for (const auto& l : lists) EXPECT_TRUE(l.empty()) << t;
  }
}

TEST_F(DitherPainterTest, AClipPathKeepsOnlyCellsWhollyInsideIt) {
  QPainterPath clip;
  clip.addRect(QRectF(0, 0, 7, 3));
  const auto lists = DitherPainter::cellsByTone(QRectF(0, 0, 30, 3), *view, 1, 3, DitherPainter::RowAnchor::top, clip,
                                                always(0));
  // Cells at 0 to 3 and 3 to 6 fit in the 7-pt clip; the one at 6 to 9 crosses it and is dropped
  // whole.
  EXPECT_EQ(lists[0].size(), 2u);
}

TEST_F(DitherPainterTest, HairlinesAreDottedOrSolidUnderIncreaseContrast) {
  QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    DitherPainter::dottedHairline(&p, QRectF(0, 0, 30, 3), *view, Quill::Color::deep, false);
  }
  EXPECT_NE(qAlpha(image.pixel(1, 1)), 0);
  EXPECT_EQ(qAlpha(image.pixel(4, 1)), 0);
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    DitherPainter::dottedHairline(&p, QRectF(0, 0, 30, 3), *view, Quill::Color::deep, false);
  }
  EXPECT_EQ(image.pixelColor(4, 1), Quill::Color::strokeHC.toQColor());
  // The solid line is thinner than the 3-pt rect: row 1 is painted, row 0 stays clear.
  EXPECT_EQ(qAlpha(image.pixel(4, 0)), 0);
}

TEST_F(DitherPainterTest, FillViewsLetClicksThrough) {
  auto* fill = new DitherFillView(DitherFillView::DottedHairline{false}, Quill::Color::deep, 3, view);
  fill->setGeometry(0, 0, 30, 30);
  EXPECT_EQ(view->childAt(5, 5), nullptr);
}

TEST_F(DitherPainterTest, MotionCellsFollowTheWindowGridAndTheirCoverage) {
  // A 6x3 rect: coverage 1 on the left column, 0 on the right.
  const auto cells = MotionDither::cells(QRectF(0, 0, 6, 3), view->windowOrigin(), true, 3,
                                         [](double x) { return x < 3 ? 1.0 : 0.0; });
  // Only the cell at 0 to 3 is returned: coverage 1 lights a cell and 0 leaves it out.
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0], QRectF(0, 0, 3, 3));
  EXPECT_TRUE(MotionDither::cells(QRectF(0, 0, 0, 3), {}, true, 3, [](double) { return 1.0; }).empty());
}
