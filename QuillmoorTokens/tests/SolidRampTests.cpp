/*
 * Pins exact numbers for the nine-level colour ramp, for detectors that return the indexes of
 * checkered, dotted and plus-shaped cells, and for the dither and sheen functions. Grids are flat
 * lists read row by row, so the cell at x, y has index y * width + x. One test changes the shared
 * accessibility options and puts them back at its end.
 */
#include "QuillmoorTokens/MotionDither.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <gtest/gtest.h>

namespace C = Quill::Color;

TEST(SolidRamp, LevelsAndTheDimmedRamp) {
  EXPECT_EQ(SolidRamp::steps, 9);
  const std::array<QuillColor, 9> tokens{C::void_, C::night, C::dusk, C::deep, C::blue,
                                         C::sheen, C::light, C::ice,  C::text};
  EXPECT_EQ(SolidRamp::colors(), tokens);
  EXPECT_EQ(SolidRamp::offHex(), (std::array<std::uint32_t, 9>{0x000000, 0x0F121B, 0x181C2B, 0x252C43, 0x404C72,
                                                               0x576285, 0x76809F, 0xB5B8C2, 0xC8C9C9}));
  // The red byte ends up lowest and alpha highest: 0x34, 0x5C, 0xD6 becomes 0xFF, 0xD6, 0x5C,
  // 0x34.
  EXPECT_EQ(SolidRamp::pixel(0x345CD6), 0xFFD65C34u);
  // Level 0 is a transparent pixel although its colour is opaque black, which is why the loop
  // below starts at 1.
  EXPECT_EQ(SolidRamp::pixels()[0], 0u);
  EXPECT_EQ(SolidRamp::offPixels()[0], 0u);
  EXPECT_EQ(SolidRamp::colors()[0], QuillColor(0, 0, 0, 1));  // opaque black as a colour
  for (int i = 1; i < 9; ++i) {
    EXPECT_EQ(SolidRamp::pixels()[i], SolidRamp::colors()[i].quillPixels()) << i;
    EXPECT_EQ(SolidRamp::offPixels()[i], SolidRamp::offColors()[i].quillPixels()) << i;
  }
}

TEST(SolidRamp, Quant) {
  struct Case { float v; int level; };
  // Halves round up, so 2.5 gives 3 where rounding to even would give 2. Results are held to 0..8,
  // so 11 gives 8.
  const Case cases[] = {{-0.4f, 0}, {0.4f, 0}, {0.5f, 1}, {2.5f, 3}, {7.6f, 8}, {11, 8}};
  for (const Case& c : cases) EXPECT_EQ(SolidRamp::quant(c.v), c.level) << c.v;
}

TEST(SolidPixelCheck, DitherCells) {
  // A lone checker cell is not reported; a 5-cell dotted row is too short.
  EXPECT_EQ(SolidPixelCheck::ditherCells({1, 0, 1, 0, 1, 0, 1, 0, 1}, 3, 3), (SolidPixelCheck::Result{}));
  EXPECT_EQ(SolidPixelCheck::ditherCells({1, 0, 1, 0, 1}, 5, 1).count, 0);

  // A 4x4 checkerboard: its four interior cells touch diagonally in pairs.
  const std::vector<int> board{1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
  const auto r = SolidPixelCheck::ditherCells(board, 4, 4);
  // Cells 6 and 9 are unlit, so a hit marks either phase of the checker, not just lit cells.
  EXPECT_EQ(r.hits, (std::vector<int>{5, 6, 9, 10}));
  EXPECT_EQ(r.count, 4);

  // A dotted run of 7 is reported at each lit start that follows an unlit cell.
  const auto dots = SolidPixelCheck::ditherCells({1, 0, 1, 0, 1, 0, 1, 0, 1}, 9, 1);
  // The run from cell 2 ends exactly at cell 8, the last one; a run of 7 from cell 4 would need
  // cell 10.
  EXPECT_EQ(dots.hits, (std::vector<int>{0, 2}));
  EXPECT_EQ(SolidPixelCheck::ditherCells({2, 1, 0, 1, 0, 1, 0, 1, 0}, 9, 1).hits, std::vector<int>{});  // 2,1 breaks it
}

TEST(SolidPixelCheck, LitPlusCells) {
  EXPECT_EQ(SolidPixelCheck::litPlusCells({0, 5, 0, 5, 5, 5, 0, 5, 0}, 3, 3), std::vector<int>{4});
  // A single lit corner is enough to disqualify the plus.
  EXPECT_TRUE(SolidPixelCheck::litPlusCells({3, 5, 0, 5, 5, 5, 0, 5, 0}, 3, 3).empty());
  EXPECT_TRUE(SolidPixelCheck::litPlusCells({5, 5, 5}, 3, 1).empty());  // borders never count
  EXPECT_TRUE(SolidPixelCheck::litPlusCells({}, 3, 0).empty());
}

TEST(MotionDither, EnabledFollowsTheOptions) {
  auto& a11y = QuillAccessibility::shared();
  a11y.setOverride(QuillAccessibility::Options{});
  EXPECT_TRUE(MotionDither::enabled());
  a11y.setOverride(QuillAccessibility::Options{.increaseContrast = true});
  EXPECT_FALSE(MotionDither::enabled());
  a11y.setOverride(QuillAccessibility::Options{.reduceMotion = true});
  EXPECT_FALSE(MotionDither::enabled());
  // The options object is shared by the whole process, so the override must go. The checks above
  // are non-fatal, so this line is reached even when one fails.
  a11y.setOverride(std::nullopt);
}

TEST(MotionDither, CoverageAndCells) {
  // Position 5 lies 1 past the band's end, and 1 - 1/2 = 0.5; below, 1 before its start with a
  // feather of 4 gives 1 - 1/4 = 0.75.
  EXPECT_DOUBLE_EQ(MotionDither::bandCoverage(5, {0, 4}, 2), 0.5);
  EXPECT_DOUBLE_EQ(MotionDither::bandCoverage(5, {0, 4}, 0), 0);
  EXPECT_DOUBLE_EQ(MotionDither::bandCoverage(-1, {0, 4}, 4), 0.75);
  for (double f : {0.0, 2.0}) EXPECT_EQ(MotionDither::bandCoverage(4, {0, 4}, f), 1);
  EXPECT_TRUE(MotionDither::lit(0.5, 0, 0));
  EXPECT_FALSE(MotionDither::lit(0.5, 1, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_TRUE(MotionDither::lit(1, x, y));
      EXPECT_FALSE(MotionDither::lit(0, x, y));
    }
  EXPECT_DOUBLE_EQ(MotionDither::smooth(0.5), 0.5);
  EXPECT_DOUBLE_EQ(MotionDither::smooth(-1), 0);
  EXPECT_DOUBLE_EQ(MotionDither::smooth(2), 1);
}

TEST(SheenProfile, ValueAndTones) {
  EXPECT_NEAR(SheenProfile::value(0), 0.14, 1e-12);
  EXPECT_NEAR(SheenProfile::value(0.28), 1.5, 1e-12);
  EXPECT_NEAR(SheenProfile::value(5), 1.5, 1e-12);
  EXPECT_EQ(SheenProfile::value(-0.2), 0);
  struct Case { double value; float threshold; int tone; };
  // The fraction is compared with the threshold to choose between neighbouring tones: 1.3 moves up
  // to 2 at threshold 0.2 but stays at 1 at 0.5. The index is held to 0..2, so 2.7 gives 2.
  const Case cases[] = {{1.3, 0.2f, 2}, {1.3, 0.5f, 1}, {2.7, 0.5f, 2}, {-0.5, 0.5f, 0}, {0.6, 0.5f, 1}};
  for (const Case& c : cases) EXPECT_EQ(SheenProfile::toneIndex(c.value, c.threshold, 3), c.tone) << c.value;
  EXPECT_EQ(SheenProfile::tones(), (std::vector<QuillColor>{C::text, C::light, C::blue}));
}
