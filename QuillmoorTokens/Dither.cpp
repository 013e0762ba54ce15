#include "QuillmoorTokens/Dither.h"

#include "QuillmoorTokens/Graphemes.h"
#include "QuillmoorTokens/Precondition.h"

#include <algorithm>

std::optional<Bayer8::Level> Bayer8::levelFromRaw(int raw) {
  for (Level level : allLevels)
    if (static_cast<int>(level) == raw) return level;
  return std::nullopt;
}

const std::array<int, 64>& Bayer8::ranks() {
  static const std::array<int, 64> table = [] {
    // Recursive doubling from [0]: quadrant offsets 0 (top left), 2 (top
    // right), 3 (bottom left), 1 (bottom right).
    std::vector<int> m{0};
    int n = 1;
    while (n < 8) {
      const int size = 2 * n;
      std::vector<int> next(static_cast<std::size_t>(size * size));
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const bool top = y < n, left = x < n;
          const int offset = top ? (left ? 0 : 2) : (left ? 3 : 1);
          next[static_cast<std::size_t>(x + size * y)] = 4 * m[static_cast<std::size_t>((x % n) + n * (y % n))] + offset;
        }
      m = std::move(next);
      n = size;
    }
    std::array<int, 64> out{};
    std::copy(m.begin(), m.end(), out.begin());
    return out;
  }();
  return table;
}

const std::array<float, 64>& Bayer8::thresholds() {
  static const std::array<float, 64> table = [] {
    std::array<float, 64> out{};
    for (std::size_t i = 0; i < 64; ++i) out[i] = (static_cast<float>(ranks()[i]) + 0.5f) / 64.0f;
    return out;
  }();
  return table;
}

DitherMask::DitherMask(int w, int h, std::vector<bool> b) : width(w), height(h), bits(std::move(b)) {
  Quill::precondition(w >= 0 && h >= 0 &&
                          bits.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                      "DitherMask bits must fill width x height");
}

DitherMask::DitherMask(const std::vector<std::string>& rows) {
  std::vector<std::vector<std::string>> cells;
  std::size_t w = 0;
  for (const std::string& row : rows) {
    cells.push_back(Quill::graphemes(row));
    w = std::max(w, cells.back().size());
  }
  width = static_cast<int>(w);
  height = static_cast<int>(rows.size());
  bits.assign(w * rows.size(), false);
  for (std::size_t y = 0; y < cells.size(); ++y)
    for (std::size_t x = 0; x < cells[y].size(); ++x)
      bits[y * w + x] = cells[y][x] != "." && cells[y][x] != " ";
}

bool DitherMask::isOn(int x, int y) const {
  if (width <= 0 || height <= 0) return false;
  const int xi = ((x % width) + width) % width;
  const int yi = ((y % height) + height) % height;
  return bits[static_cast<std::size_t>(yi * width + xi)];
}

DitherMask DitherMask::bottomRows(int n) const {
  const int keep = std::max(std::min(n, height), 0);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(keep);
  return DitherMask(width, keep, std::vector<bool>(bits.end() - static_cast<std::ptrdiff_t>(count), bits.end()));
}

DitherMask DitherMask::bayer(int level) {
  std::vector<bool> b(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[static_cast<std::size_t>(x + 8 * y)] = Bayer8::rank(x, y) < level;
  return DitherMask(8, 8, std::move(b));
}

DitherMask DitherMask::floor(const std::vector<float>& levels) {
  std::vector<bool> b;
  b.reserve(levels.size() * 8);
  for (std::size_t r = 0; r < levels.size(); ++r)
    for (int x = 0; x < 8; ++x) b.push_back(Bayer8::threshold(x, static_cast<int>(r)) < levels[r]);
  return DitherMask(8, static_cast<int>(levels.size()), std::move(b));
}

DitherMask DitherMask::floor(const std::vector<int>& cellsPerRow) {
  std::vector<bool> b;
  b.reserve(cellsPerRow.size() * 8);
  for (std::size_t r = 0; r < cellsPerRow.size(); ++r) {
    const int row = static_cast<int>(r) & 7;
    std::array<int, 8> sorted{};
    for (int x = 0; x < 8; ++x) sorted[static_cast<std::size_t>(x)] = Bayer8::rank(x, row);
    std::sort(sorted.begin(), sorted.end());
    const int k = std::min(std::max(cellsPerRow[r], 0), 8);
    for (int x = 0; x < 8; ++x) {
      const int rank = Bayer8::rank(x, row);
      b.push_back(std::find(sorted.begin(), sorted.begin() + k, rank) != sorted.begin() + k);
    }
  }
  return DitherMask(8, static_cast<int>(cellsPerRow.size()), std::move(b));
}

const std::vector<int>& DitherMask::floorCells() {
  static const std::vector<int> cells{1, 2, 3};
  return cells;
}

const DitherMask& DitherMask::grain12() { static const DitherMask m = bayer(Bayer8::Level::l12); return m; }
const DitherMask& DitherMask::grain25() { static const DitherMask m = bayer(Bayer8::Level::l25); return m; }
const DitherMask& DitherMask::grain50() { static const DitherMask m = bayer(Bayer8::Level::l50); return m; }
const DitherMask& DitherMask::grain75() { static const DitherMask m = bayer(Bayer8::Level::l75); return m; }

const DitherMask& DitherMask::dottedLine() {
  static const DitherMask m(std::vector<std::string>{"#.#.#.#."});
  return m;
}

const DitherMask& DitherMask::edgeDown() {
  static const DitherMask m(std::vector<std::string>{"########", ".#.#.#.#", "#.#.#.#.", "........",
                                                     "#.#.#.#.", "........"});
  return m;
}

const DitherMask& DitherMask::buttonFloor() {
  static const DitherMask m = floor(floorCells());
  return m;
}

const DitherMask& DitherMask::buttonFloorSmall() {
  static const DitherMask m = buttonFloor().bottomRows(2);
  return m;
}

const DitherMask& DitherMask::solid() {
  static const DitherMask m(1, 1, {true});
  return m;
}

std::size_t std::hash<DitherMask>::operator()(const DitherMask& mask) const noexcept {
  std::size_t h = std::hash<int>{}(mask.width) * 31 + std::hash<int>{}(mask.height);
  h = h * 1000003u ^ std::hash<std::vector<bool>>{}(mask.bits);
  return h;
}
