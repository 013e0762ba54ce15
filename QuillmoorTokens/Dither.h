#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The 8x8 ordered-dither matrix. Index = x + 8*y.
struct Bayer8 {
  Bayer8() = delete;

  // Coverage levels out of 64.
  enum class Level : int { l12 = 8, l25 = 16, l50 = 32, l75 = 48 };
  static std::optional<Level> levelFromRaw(int raw);
  static constexpr std::array<Level, 4> allLevels{Level::l12, Level::l25, Level::l50, Level::l75};

  static const std::array<int, 64>& ranks();
  // (rank + 0.5) / 64: never 0 or 1, so coverage 0 lights nothing and 1 everything.
  static const std::array<float, 64>& thresholds();

  // Only the low three bits of each coordinate count; negatives wrap.
  static int rank(int x, int y) { return ranks()[(x & 7) + 8 * (y & 7)]; }
  static float threshold(int x, int y) { return thresholds()[(x & 7) + 8 * (y & 7)]; }
};

// A small on/off grid tiled over a cell raster; row 0 is the top row.
struct DitherMask {
  int width = 0;
  int height = 0;
  std::vector<bool> bits;  // row-major, width*height

  // Stops the program unless bits.size() == width*height.
  DitherMask(int width, int height, std::vector<bool> bits);
  // "." and " " are off, any other character on; short rows are padded off.
  explicit DitherMask(const std::vector<std::string>& rows);

  // Tiles the plane in both directions; a mask without cells is all off.
  bool isOn(int x, int y) const;
  // Keeps the last max(min(n, height), 0) rows.
  DitherMask bottomRows(int n) const;

  // 8x8: on where Bayer8::rank < level.
  static DitherMask bayer(int level);
  static DitherMask bayer(Bayer8::Level level) { return bayer(static_cast<int>(level)); }
  // 8 columns, one row per level: on where Bayer8::threshold(x, r) < levels[r].
  static DitherMask floor(const std::vector<float>& levels);
  // 8 columns, one row per count: each row lights its k lowest-ranked columns.
  static DitherMask floor(const std::vector<int>& cellsPerRow);

  static const std::vector<int>& floorCells();  // 1, 2, 3

  static const DitherMask& grain12();
  static const DitherMask& grain25();
  static const DitherMask& grain50();
  static const DitherMask& grain75();
  static const DitherMask& dottedLine();
  static const DitherMask& edgeDown();
  static const DitherMask& buttonFloor();
  static const DitherMask& buttonFloorSmall();
  static const DitherMask& solid();

  bool operator==(const DitherMask&) const = default;
};

template <>
struct std::hash<DitherMask> {
  std::size_t operator()(const DitherMask& mask) const noexcept;
};
