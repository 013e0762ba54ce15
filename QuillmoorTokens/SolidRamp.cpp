/*
 * Two hand-written steps lead from the base table to the rest: offHex() dims hex(), and the packed
 * and QuillColor tables convert one or the other. The tables are function-local statics, built on
 * first call and then shared by reference, so a table can call the one it derives from without
 * regard to start-up order. The grid checks read plain integer levels, row by row, and do not
 * touch the colour tables.
 */
#include "QuillmoorTokens/SolidRamp.h"

#include <algorithm>
#include <cmath>
#include <set>

const std::array<std::uint32_t, 9>& SolidRamp::hex() {
  static const std::array<std::uint32_t, 9> table{0x000000, 0x0D1534, 0x142152, 0x1F3480, 0x345CD6,
                                                  0x5476E8, 0x7D9AFF, 0xD6E0FF, 0xF4F5F6};
  return table;
}

const std::array<std::uint32_t, 9>& SolidRamp::offHex() {
  static const std::array<std::uint32_t, 9> table = [] {
    std::array<std::uint32_t, 9> out{};
    out[0] = 0x000000;
    // Level 0 is skipped because it is set to black above. Level 4 shows the sum: 0x345CD6 is 52,
    // 92, 214 with luma 93.42, and red becomes (93.42 - 41.42 * 0.38) * 0.82 = 63.7, so 64. The
    // whole colour comes out as 0x404C72.
    for (std::size_t i = 1; i < 9; ++i) {
      const std::uint32_t h = hex()[i];
      const double r = (h >> 16) & 0xFF, g = (h >> 8) & 0xFF, b = h & 0xFF;
      const double luma = 0.11 * b + (0.3 * r + 0.59 * g);
      auto dim = [luma](double c) {
        return static_cast<std::uint32_t>(std::clamp(std::round((luma + (c - luma) * 0.38) * 0.82), 0.0, 255.0));
      };
      out[i] = dim(r) << 16 | dim(g) << 8 | dim(b);
    }
    return out;
  }();
  return table;
}

const std::array<std::uint32_t, 9>& SolidRamp::pixels() {
  static const std::array<std::uint32_t, 9> table = [] {
    std::array<std::uint32_t, 9> out{};
    // Starting at 1 leaves entry 0 as the value 0, which is transparent. pixel(0) would give
    // 0xFF000000, opaque black, instead.
    for (std::size_t i = 1; i < 9; ++i) out[i] = pixel(hex()[i]);
    return out;
  }();
  return table;
}

const std::array<std::uint32_t, 9>& SolidRamp::offPixels() {
  static const std::array<std::uint32_t, 9> table = [] {
    std::array<std::uint32_t, 9> out{};
    for (std::size_t i = 1; i < 9; ++i) out[i] = pixel(offHex()[i]);
    return out;
  }();
  return table;
}

const std::array<QuillColor, 9>& SolidRamp::colors() {
  static const std::array<QuillColor, 9> table = [] {
    std::array<QuillColor, 9> out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = Quill::Color::hex(hex()[i], 1);
    return out;
  }();
  return table;
}

const std::array<QuillColor, 9>& SolidRamp::offColors() {
  static const std::array<QuillColor, 9> table = [] {
    std::array<QuillColor, 9> out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = Quill::Color::hex(offHex()[i], 1);
    return out;
  }();
  return table;
}

int SolidRamp::quant(float v) {
  const float r = std::round(v);
  // Written as a negated comparison because NaN fails r > 0 and so lands here too. The upper limit
  // is tested before the cast, since converting an infinite or huge float to int is undefined. So
  // 2.5 gives 3 and 8.6 gives 8.
  if (!(r > 0)) return 0;  // also NaN
  return r >= 8 ? 8 : static_cast<int>(r);
}

SolidPixelCheck::Result SolidPixelCheck::ditherCells(const std::vector<int>& levels, int width, int height) {
  Result result;
  // The sign tests come first: a negative size cast to size_t would turn into a huge number. The
  // product is formed in size_t so that it cannot overflow int. A grid that is too short gives an
  // empty result.
  if (width <= 0 || height <= 0 || levels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return result;
  auto level = [&](int x, int y) { return levels[static_cast<std::size_t>(y * width + x)]; };

  // Holds the centres of 3x3 checkerboards: the four edge neighbours share one level, and the
  // corners share the centre's different level. A lone 3x3 board has one centre and is not
  // reported; a 4x4 board has centres 5, 6, 9 and 10, which touch in diagonal pairs, so four hits
  // result.
  std::set<int> checker;
  if (width >= 3 && height >= 3) {
    for (int y = 1; y <= height - 2; ++y)
      for (int x = 1; x <= width - 2; ++x) {
        const int c = level(x, y);
        const int n = level(x + 1, y);
        if (c == n) continue;
        if (level(x - 1, y) != n || level(x, y - 1) != n || level(x, y + 1) != n) continue;
        if (level(x - 1, y - 1) != c || level(x + 1, y - 1) != c || level(x - 1, y + 1) != c ||
            level(x + 1, y + 1) != c)
          continue;
        checker.insert(y * width + x);
      }
  }
  // Centres lie at least one cell inside the border, so the diagonal offsets cannot wrap into a
  // neighbouring row. The set is ordered, so these hits come out by rising index.
  for (int i : checker)
    if (checker.contains(i + width + 1) || checker.contains(i + width - 1) || checker.contains(i - width + 1) ||
        checker.contains(i - width - 1))
      result.hits.push_back(i);

  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int run = 0;
      for (int k = x; k < width; ++k) {
        const bool lit = level(k, y) >= 1;
        // Even offsets from x must be lit and odd ones dark, so a run starts on a lit cell. Levels
        // 1 0 1 0 1 0 1 make a run of 7.
        if (lit != ((k - x) % 2 == 0)) break;
        ++run;
      }
      if (run >= 7 && (x == 0 || level(x - 1, y) == 0)) result.hits.push_back(y * width + x);
    }
  // Counts entries, not distinct cells: a cell found by both passes is in hits twice.
  result.count = static_cast<int>(result.hits.size());
  return result;
}

std::vector<int> SolidPixelCheck::litPlusCells(const std::vector<int>& levels, int width, int height) {
  std::vector<int> out;
  if (width <= 0 || height <= 0 || levels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return out;
  auto level = [&](int x, int y) {
    // Cells outside the grid read as 0. A border cell therefore lacks an arm and cannot be a
    // centre, and the loops need no special edge case.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return levels[static_cast<std::size_t>(y * width + x)];
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (level(x, y) < 5) continue;
      if (level(x - 1, y) < 5 || level(x + 1, y) < 5 || level(x, y - 1) < 5 || level(x, y + 1) < 5) continue;
      // A corner at level 3 or above means the plus is part of a larger bright area, so it does
      // not count as isolated. Corners at 0 to 2 are accepted.
      if (level(x - 1, y - 1) >= 3 || level(x + 1, y - 1) >= 3 || level(x - 1, y + 1) >= 3 || level(x + 1, y + 1) >= 3)
        continue;
      out.push_back(y * width + x);
    }
  return out;
}
