/*
 * Checks animation completions, presentation values and cell canvases at chosen moments. The
 * transaction tests share a fixture whose clock moves only when a test advances it, so an
 * animation's end is reached without waiting. Each opens a transaction, adds animations to the
 * layer, commits, then steps the clock past the ends that matter. The canvas tests need no clock:
 * they resize, write cells and flush, then compare the buffer, frame and image.
 */
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorDesign/Layers/QuillLayer.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

class TransactionTest : public ::testing::Test {
 protected:
  // Declared before the layer, so it is built first and destroyed last: the fixture lets go of the
  // layer while the clock still exists.
  VirtualTimers clock;
  std::shared_ptr<QuillLayer> layer = std::make_shared<QuillLayer>();
};

TEST_F(TransactionTest, TheCompletionRunsOnceWhenTheLastAnimationEnds) {
  int done = 0;
  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([&] { ++done; });
  layer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0, 1, 0.15), "a");
  layer->addAnimation(springAnimation(QuillSpring::settle, "x"), "b");  // about 0.48 s
  QuillTransaction::commit();
  // At 0.2 s the 0.15 s fade is over but the spring still runs; 0.5 s is past both.
  clock.advance(0.2);
  EXPECT_EQ(done, 0);
  clock.advance(0.3);
  EXPECT_EQ(done, 1);
  clock.advance(5);
  EXPECT_EQ(done, 1);
}

TEST_F(TransactionTest, WithoutAnimationsTheCompletionRunsAtCommit) {
  int done = 0;
  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([&] { ++done; });
  QuillTransaction::commit();
  // The clock is not advanced first, so the completion must have run inside commit itself.
  EXPECT_EQ(done, 1);
}

TEST_F(TransactionTest, FreedLayersCallNothingAfterwards) {
  int done = 0;
  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([&] { ++done; });
  layer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0, 1, 0.3), "a");
  QuillTransaction::commit();
  // Drops the fixture's reference before the 0.3 s animation ends.
  layer.reset();
  clock.advance(1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(TransactionTest, NestedTransactionsWaitForTheirInnerAnimations) {
  std::vector<std::string> order;
  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([&] { order.push_back("outer"); });
  QuillTransaction::begin();
  QuillTransaction::setCompletionBlock([&] { order.push_back("inner"); });
  layer->addAnimation(std::make_shared<QuillBasicAnimation>("x", 0, 1, 0.2), "a");
  QuillTransaction::commit();
  QuillTransaction::commit();
  // The outer transaction added nothing itself, yet the inner 0.2 s animation counts for it. Only
  // the number of calls is checked, so either may come first.
  clock.advance(0.25);
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(TransactionTest, ContentsFramesAndCurvedValuesReadAtChosenTimes) {
  std::vector<QImage> frames;
  for (int i = 0; i < 3; ++i) {
    QImage f(1, 1, QImage::Format_RGBA8888_Premultiplied);
    f.fill(QColor(i * 100, 0, 0));
    frames.push_back(f);
  }
  layer->contents = frames.back();
  layer->addAnimation(std::make_shared<QuillContentsAnimation>(frames, std::vector<double>{0, 1.0 / 3, 2.0 / 3}, 0.3),
                      "c");
  // The frames start at 0, 0.1 and 0.2 s. By 0.5 s the animation is over and the model contents,
  // also red 200, show.
  const struct { double at; int red; } reads[] = {{0.05, 0}, {0.15, 100}, {0.25, 200}, {0.5, 200}};
  double t = 0;
  for (const auto& r : reads) {
    clock.advance(r.at - t);
    t = r.at;
    EXPECT_EQ(qRed(layer->presentationContents().pixel(0, 0)), r.red) << r.at;
  }
  layer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0, 1, 1.0, QuillCurve::easeOut()), "o");
  clock.advance(0.5);
  EXPECT_NEAR(layer->presentationOpacity(), QuillCurve::easeOut().value(0.5), 1e-9);
}

TEST(CellCanvas, ResizeCoversTheSizeAndKeepsPixelsWhenTheGridStays) {
  CellCanvasLayer canvas;
  EXPECT_EQ(canvas.cell(), 3);
  canvas.flush();
  EXPECT_TRUE(canvas.contents.isNull());

  // 10 / 3 rounds up to 4 columns and 1 / 3 to one row, so the frame grows to 12x3.
  EXPECT_TRUE(canvas.resize(QSizeF(10, 1), 3));
  EXPECT_EQ(canvas.cellsWide(), 4);
  EXPECT_EQ(canvas.cellsHigh(), 1);
  EXPECT_EQ(canvas.frame.size(), QSizeF(12, 3));
  canvas.set(1, 0, 0xFFFFFFFFu);
  EXPECT_FALSE(canvas.resize(QSizeF(10, 1), 3));
  EXPECT_EQ(canvas.buffer[1], 0xFFFFFFFFu);

  CellCanvasLayer grid;
  grid.resize(QSizeF(12, 6), 3);  // 4x2
  grid.set(0, 0, 7);
  // 16 / 4 by 8 / 4 is still 4x2: only the cell size changes, so the pixels stay.
  EXPECT_FALSE(grid.resize(QSizeF(16, 8), 4));
  EXPECT_EQ(grid.cell(), 4);
  EXPECT_EQ(grid.frame.size(), QSizeF(16, 8));
  EXPECT_EQ(grid.buffer[0], 7u);
  EXPECT_TRUE(grid.resize(QSizeF(12, 6), 2));
  EXPECT_EQ(grid.cellsWide(), 6);
  EXPECT_EQ(grid.buffer, std::vector<std::uint32_t>(18, 0u));

  CellCanvasLayer tiny;
  tiny.resize(QSizeF(0, 0), 3);
  EXPECT_EQ(tiny.cellsWide() * tiny.cellsHigh(), 1);
}

TEST(CellCanvas, WritesOutsideTheGridAndWrongBuffersShowNothing) {
  CellCanvasLayer canvas;
  canvas.resize(QSizeF(6, 3), 3);
  canvas.set(-1, 0, 1);
  canvas.set(2, 0, 1);
  canvas.set(0, 1, 1);
  EXPECT_EQ(canvas.buffer, (std::vector<std::uint32_t>{0, 0}));
  // Read from the high byte down this is alpha, blue, green, red, hence red 0x34 and blue 0xD6
  // below.
  canvas.set(1, 0, 0xFFD65C34u);
  canvas.flush();
  ASSERT_FALSE(canvas.contents.isNull());
  EXPECT_EQ(canvas.contents.pixelColor(1, 0), QColor(0x34, 0x5C, 0xD6));
  canvas.buffer.push_back(0);  // wrong length
  canvas.flush();
  EXPECT_TRUE(canvas.contents.isNull());

  EXPECT_TRUE(CellCanvasLayer::image({0xFFFFFFFFu}, 1, 2).isNull());
  EXPECT_TRUE(CellCanvasLayer::image({}, 0, 0).isNull());
  const QImage mask = CellCanvasLayer::maskImage(2, 1, [](int x, int) { return x == 1; });
  EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 0);
  EXPECT_EQ(mask.pixel(1, 0), 0xFFFFFFFFu);
}

TEST(CellCanvasDeathTest, ABadCellStopsTheProgram) {
  CellCanvasLayer canvas;
  EXPECT_DEATH(canvas.resize(QSizeF(10, 10), 0), "cell must be positive");
  // NaN compares false with everything, so a check for cell <= 0 alone would let it through.
  EXPECT_DEATH(canvas.resize(QSizeF(10, 10), std::nan("")), "cell must be positive");
  EXPECT_DEATH(canvas.resize(QSizeF(INFINITY, 10), 3), "size must be finite");
}
