/*
 * Paints small shared figures cell by cell onto a canvas the caller owns. The functions keep no
 * state between calls, and later writes replace earlier ones except through `raise`, so the order
 * of drawing matters.
 */
#include "Quillmoor/Modules/AgentAware/JobArt.h"

#include <cmath>
#include <numbers>

namespace JobArt {

const std::vector<std::string>& checkMark() {
    static const std::vector<std::string> rows{"......#", ".....##", "#...##.", "##.##..", ".###...", "..#...."};
    return rows;
}

void drawCheckBadge(SolidScene::Canvas& c, int x, int y, bool done, int pipStep) {
    for (int row = y; row <= y + 9; ++row) {
        for (int col = x; col <= x + 13; ++col) {
            const bool corner = (row == y || row == y + 9) && (col == x || col == x + 13);
            if (!corner) c.set(col, row, 3);
        }
    }
    for (int col = x + 1; col <= x + 12; ++col) c.set(col, y, 4);
    if (done) {
        SolidScene::stamp(c, checkMark(), x + 4, y + 2, {{'#', 7.0f}});
        return;
    }
    // Each pip is two cells wide with a one-cell gap: columns x + 3 and 4, x + 6 and 7, x + 9 and
    // 10.
    for (int k = 0; k < 3; ++k) {
        const float level = k == pipStep ? 6.0f : 2.0f;
        c.set(x + 3 + 3 * k, y + 5, level);
        c.set(x + 4 + 3 * k, y + 5, level);
    }
}

void drawCrescentMoon(SolidScene::Canvas& c, double cx, double cy) {
    // Measures from the middle of a cell, hence the added 0.5, so the shape is even around a
    // whole-number centre.
    const auto distance = [](int col, int row, double px, double py) { return std::hypot(col + 0.5 - px, row + 0.5 - py); };
    for (int row = static_cast<int>(std::floor(cy - 9)); row <= cy + 9; ++row) {
        for (int col = static_cast<int>(std::floor(cx - 9)); col <= cx + 9; ++col) {
            const double d = distance(col, row, cx, cy);
            if (d > 8) continue;
            c.set(col, row, col + 0.5 < cx && d > 6.8 ? 6.0f : 5.0f);
        }
    }
    // A second circle of radius 6.56, up and to the right, cuts the disc into a crescent. It
    // reaches past the disc and sets those cells to -1 too, so whatever belongs there must be
    // drawn after the moon.
    const double bx = cx + 4, by = cy - 3.04;
    for (int row = static_cast<int>(std::floor(by - 7.56)); row <= by + 7.56; ++row) {
        for (int col = static_cast<int>(std::floor(bx - 7.56)); col <= bx + 7.56; ++col) {
            if (distance(col, row, bx, by) <= 6.56) c.set(col, row, -1);
        }
    }
    const int sx = static_cast<int>(std::lround(cx + 13)), sy = static_cast<int>(std::floor(cy - 7));
    c.set(sx, sy, 4);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) c.set(sx + dx, sy + dy, 3);
    c.set(static_cast<int>(std::lround(cx + 10)), static_cast<int>(std::floor(cy + 3)), 4);
}

void glowStrip(SolidScene::Canvas& c, int row, int left, int right, double centre, double halfWidth) {
    // With centre 54 and half width 18, columns 36 to 71 get level 2: column 71 lies 17.5 away,
    // column 72 already 18.5.
    for (int col = left; col <= right; ++col) raise(c, col, row, std::fabs(col + 0.5 - centre) < halfWidth ? 2.0f : 1.0f);
}

double pulse(double t) { return (std::sin(2 * std::numbers::pi * t / 1.75) * 0.35 + 0.65) * 0.6 + 0.9; }

void drawPointer(SolidScene::Canvas& c, int x, int y) {
    static const std::vector<std::string> rows{"#.....", "##....", "#w#...", "#ww#..", "#www#.",
                                               "#wwww#", "#ww###", "#.#w#.", "...##."};
    SolidScene::stamp(c, rows, x, y, {{'#', 0.0f}, {'w', 8.0f}});
}

void raise(SolidScene::Canvas& c, int x, int y, float level) {
    // Keeps the brighter value, so a glow drawn over existing art does not darken it.
    if (c.at(x, y) < level) c.set(x, y, level);
}

}  // namespace JobArt
