/*
 * Checks the 8x8 Bayer ranks first and then the masks built from them, since a mask lights the
 * cells with the lowest ranks. Masks are compared as drawn text, so a failure shows the pattern.
 * The later tests cover edge input: negative coordinates, counts out of range, empty masks and
 * bits that do not fit the shape.
 */
#include "QuillmoorTokens/Dither.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

// Renders a mask as "#"/"." rows joined by "/".
std::string draw(const DitherMask& m) {
  std::string out;
  for (int y = 0; y < m.height; ++y) {
    if (y) out += "/";
    for (int x = 0; x < m.width; ++x) out += m.bits[static_cast<std::size_t>(y * m.width + x)] ? '#' : '.';
  }
  return out;
}

int lit(const DitherMask& m) { return static_cast<int>(std::count(m.bits.begin(), m.bits.end(), true)); }

}  // namespace

TEST(Bayer8, RanksAreTheStandardMatrix) {
  auto row = [](int y) {
    std::vector<int> r;
    for (int x = 0; x < 8; ++x) r.push_back(Bayer8::rank(x, y));
    return r;
  };
  EXPECT_EQ(row(0), (std::vector<int>{0, 32, 8, 40, 2, 34, 10, 42}));
  EXPECT_EQ(row(1), (std::vector<int>{48, 16, 56, 24, 50, 18, 58, 26}));
  EXPECT_EQ(row(7), (std::vector<int>{63, 31, 55, 23, 61, 29, 53, 21}));
  // Sorted, the ranks must be 0 to 63 with no gap or repeat. That is why a mask of level n lights
  // exactly n cells.
  std::vector<int> sorted(Bayer8::ranks().begin(), Bayer8::ranks().end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
}

TEST(Bayer8, Thresholds) {
  // A threshold is (rank + 0.5) / 64: rank 0 gives 0.0078125, rank 22 gives 0.3515625 and rank 63
  // gives 0.9921875. None reaches 0 or 1.
  EXPECT_FLOAT_EQ(Bayer8::threshold(0, 0), 0.0078125f);
  EXPECT_FLOAT_EQ(Bayer8::threshold(7, 3), 0.3515625f);
  EXPECT_EQ(Bayer8::threshold(8, 8), Bayer8::threshold(0, 0));
  // Negative coordinates must wrap as well: -1 means 7, whereas the % operator alone would leave
  // -1.
  EXPECT_EQ(Bayer8::threshold(-1, -1), Bayer8::threshold(7, 7));
  EXPECT_EQ(Bayer8::rank(-1, 0), Bayer8::rank(7, 0));
  const auto [lo, hi] = std::minmax_element(Bayer8::thresholds().begin(), Bayer8::thresholds().end());
  EXPECT_FLOAT_EQ(*lo, 0.0078125f);
  EXPECT_FLOAT_EQ(*hi, 0.9921875f);
}

TEST(Bayer8, Levels) {
  struct Case { int raw; std::optional<Bayer8::Level> level; };
  const Case cases[] = {{8, Bayer8::Level::l12}, {16, Bayer8::Level::l25}, {32, Bayer8::Level::l50},
                        {48, Bayer8::Level::l75}, {24, std::nullopt}, {0, std::nullopt}, {64, std::nullopt}};
  // 24 lies between two levels and is not rounded to either; 0 and 64 are no levels here.
  for (const Case& c : cases) EXPECT_EQ(Bayer8::levelFromRaw(c.raw), c.level) << c.raw;
  EXPECT_EQ(Bayer8::allLevels,
            (std::array{Bayer8::Level::l12, Bayer8::Level::l25, Bayer8::Level::l50, Bayer8::Level::l75}));
}

TEST(DitherMask, BayerLevels) {
  struct Case { int level; int lit; };
  // Levels outside 0 to 64 are limited, so -5 lights nothing and 100 lights the full tile.
  const Case cases[] = {{0, 0}, {-5, 0}, {1, 1}, {32, 32}, {64, 64}, {100, 64}};
  for (const Case& c : cases) {
    const DitherMask m = DitherMask::bayer(c.level);
    EXPECT_EQ(m.width, 8);
    EXPECT_EQ(m.height, 8);
    EXPECT_EQ(lit(m), c.lit) << c.level;
  }
  // Half the ranks form an exact checkerboard, with the cell at (0, 0) lit.
  const DitherMask half = DitherMask::bayer(32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(half.isOn(x, y), (x + y) % 2 == 0);
}

TEST(DitherMask, Presets) {
  struct Case { const char* name; const DitherMask& mask; int w, h; std::string rows; };
  const std::string r12 = "#...#.../......../..#...#./......../#...#.../......../..#...#./........";
  const std::string r25 = "#.#.#.#./......../#.#.#.#./......../#.#.#.#./......../#.#.#.#./........";
  const std::string r50 = "#.#.#.#./.#.#.#.#/#.#.#.#./.#.#.#.#/#.#.#.#./.#.#.#.#/#.#.#.#./.#.#.#.#";
  const std::string r75 = "########/.#.#.#.#/########/.#.#.#.#/########/.#.#.#.#/########/.#.#.#.#";
  const Case cases[] = {
      {"grain12", DitherMask::grain12(), 8, 8, r12},
      {"grain25", DitherMask::grain25(), 8, 8, r25},
      {"grain50", DitherMask::grain50(), 8, 8, r50},
      {"grain75", DitherMask::grain75(), 8, 8, r75},
      {"dottedLine", DitherMask::dottedLine(), 8, 1, "#.#.#.#."},
      {"edgeDown", DitherMask::edgeDown(), 8, 6, "########/.#.#.#.#/#.#.#.#./......../#.#.#.#./........"},
      {"buttonFloor", DitherMask::buttonFloor(), 8, 3, "#......./.#...#../#.#...#."},
      {"buttonFloorSmall", DitherMask::buttonFloorSmall(), 8, 2, ".#...#../#.#...#."},
      {"solid", DitherMask::solid(), 1, 1, "#"},
  };
  // The floor presets light 1, 2 and 3 cells per row, at the lowest ranks of the Bayer row. Row 1
  // has its two lowest, 16 and 18, in columns 1 and 5, hence ".#...#..". The small floor equals
  // the last two rows of the full one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mask.width, c.w);
    EXPECT_EQ(c.mask.height, c.h);
    EXPECT_EQ(draw(c.mask), c.rows);
  }
  // The results are discarded; this only exercises building a mask from each enumerator.
  for (Bayer8::Level level : Bayer8::allLevels) (void)DitherMask::bayer(level);
  EXPECT_EQ(DitherMask::grain75(), DitherMask::bayer(Bayer8::Level::l75));
  EXPECT_EQ(DitherMask::floorCells(), (std::vector<int>{1, 2, 3}));
}

TEST(DitherMask, RowsUseCharactersAndPadShortRows) {
  // The longest row sets the width, so "x" is filled up with two cells that are off.
  const DitherMask m(std::vector<std::string>{"x", "..x"});
  EXPECT_EQ(m.width, 3);
  EXPECT_EQ(m.height, 2);
  EXPECT_EQ(draw(m), "#../..#");
  // A multi-byte character is one cell; a space is off.
  const DitherMask u(std::vector<std::string>{"\xE2\x96\x88 \xE2\x96\x88"});
  EXPECT_EQ(draw(u), "#.#");
  // With no rows both sizes are 0, and isOn must answer false rather than take a remainder by
  // zero.
  const DitherMask none(std::vector<std::string>{});
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  EXPECT_FALSE(none.isOn(0, 0));
}

TEST(DitherMask, IsOnTilesThePlane) {
  // The mask is 8 by 6: column 9 wraps to 1 and row -1 to 5, which is blank.
  EXPECT_FALSE(DitherMask::edgeDown().isOn(9, -1));  // column 1 of the last row
  EXPECT_TRUE(DitherMask::edgeDown().isOn(-8, -6));  // row 0
  for (int y = -3; y <= 3; ++y)
    for (int x = -9; x <= 9; ++x) EXPECT_EQ(DitherMask::dottedLine().isOn(x, y), x % 2 == 0);
}

TEST(DitherMask, Floors) {
  // Counts are limited to the 8 cells of a row, so 9 fills it and -2 leaves it empty. The vector
  // type is spelled out because int means cells and float means a share of the row.
  const DitherMask counts = DitherMask::floor(std::vector<int>{0, 9, -2});
  EXPECT_EQ(draw(counts), "......../########/........");
  const DitherMask levels = DitherMask::floor(std::vector<float>{0.0f, 1.0f});
  EXPECT_EQ(draw(levels), "......../########");
  // Row index wraps to the Bayer rows after 8.
  std::vector<int> nine(9, 1);
  const DitherMask tall = DitherMask::floor(nine);
  EXPECT_EQ(tall.height, 9);
  EXPECT_TRUE(tall.isOn(0, 8));  // rank 0 sits at column 0 of Bayer row 0
}

TEST(DitherMask, BottomRows) {
  EXPECT_EQ(DitherMask::buttonFloor().bottomRows(5), DitherMask::buttonFloor());
  // Asking for no rows keeps the width of 8, so the result differs from a mask built from an empty
  // list, which is 0 wide.
  for (int n : {0, -1}) {
    const DitherMask m = DitherMask::buttonFloor().bottomRows(n);
    EXPECT_EQ(m.height, 0);
    EXPECT_EQ(m.width, 8);
    EXPECT_TRUE(m.bits.empty());
    EXPECT_FALSE(m.isOn(0, 0));
  }
}

TEST(DitherMask, EqualityIncludesTheShape) {
  const DitherMask a(2, 1, {true, false});
  const DitherMask b(1, 2, {true, false});
  EXPECT_NE(a, b);
  EXPECT_EQ(a, DitherMask(std::vector<std::string>{"#."}));
  // The third element equals a, so two remain. This needs the hash to agree with equality, even
  // for masks built by different constructors.
  std::unordered_set<DitherMask> set{a, b, DitherMask(std::vector<std::string>{"#."})};
  EXPECT_EQ(set.size(), 2u);
}

TEST(DitherMaskDeathTest, BitsMustFillTheMask) {
  // Four cells need four bits, and one is given. The statement runs in a child process, so its
  // abort does not end the test run, and the text must appear in its error output.
  EXPECT_DEATH(DitherMask(2, 2, {true}), "DitherMask bits");
}
