/*
 * Draws the shared pieces straight into a canvas that the caller owns and returns no state of its
 * own. Levels are brightness, with -1 for an empty cell, which differs from a dark cell at 0. The
 * glow only raises cells, while the moon overwrites them, so a caller's drawing order decides what
 * shows.
 */
#include "Quillmoor/Modules/SleepPower/SleepPowerArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SleepPowerArt {

namespace {

void raise(SolidScene::Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// Cells whose centre lies within `r` of (cx, cy), with their distance.
template <typename F>
void eachCellWithin(const SolidScene::Canvas& c, double cx, double cy, double r, F&& f) {
    // The box is one cell wider than the circle on each side; the distance test makes the real
    // choice. Rows beyond the canvas are skipped, so a moon may hang over the top or bottom edge.
    for (int y = int(std::floor(cy - r)) - 1; y <= int(std::ceil(cy + r)) + 1; ++y) {
        if (y < 0 || y >= c.height) continue;
        for (int x = int(std::floor(cx - r)) - 1; x <= int(std::ceil(cx + r)) + 1; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= r) f(x, y, d);
        }
    }
}

}  // namespace

SolidScene::Canvas emptyCanvas() {
    SolidScene::Canvas c(108, 72);
    std::fill(c.cells.begin(), c.cells.end(), -1.0f);
    return c;
}

void glowRow(SolidScene::Canvas& c, int row, int left, int right, double centre, double halfWidth) {
    for (int x = left; x <= right; ++x) raise(c, x, row, std::fabs(x + 0.5 - centre) < halfWidth ? 2.0f : 1.0f);
}

int breathingGlowWidth(int full, double c, bool asleep) {
    // Awake, the share swings between 0.72 and 1. With full = 20 that is 14 to 20 cells, and 17 at
    // c = 0; asleep it stays at 3.
    const double g = asleep ? 0.25 / 1.5 : ((std::sin(2 * std::numbers::pi * c / 1.75) * 0.35 + 0.65) * 0.6 + 0.9) / 1.5;
    return int(std::floor(full * std::min(g, 1.0) + 0.5));
}

void crescentMoon(SolidScene::Canvas& c, double cx, double cy) {
    eachCellWithin(c, cx, cy, 8.0, [&](int x, int y, double d) { c.set(x, y, x + 0.5 < cx && d > 6.8 ? 6.0f : 5.0f); });
    // Empties cells instead of darkening them, so it has to follow the disc, and it also clears
    // whatever was drawn there before.
    eachCellWithin(c, cx + 4, cy - 3.04, 6.56, [&](int x, int y, double) { c.set(x, y, -1.0f); });
    // For a moon at (40, 26) the large star's middle falls on (53, 19) and the small star on (50,
    // 29).
    const int sx = int(std::lround(cx)) + 13, sy = int(std::lround(cy)) - 7;
    if (sy < c.height) c.set(sx, sy, 4);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        if (sy + dy < c.height) c.set(sx + dx, sy + dy, 3);
    if (int(std::lround(cy)) + 3 < c.height) c.set(int(std::lround(cx)) + 10, int(std::lround(cy)) + 3, 4);
}

}  // namespace SleepPowerArt
