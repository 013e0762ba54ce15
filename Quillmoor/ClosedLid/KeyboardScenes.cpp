/*
 * Draws simple shapes into a grid of float levels and turns the grid into packed colours at the
 * end. The shapes go through plot, which rounds and clips, so they may run over the edge. Plain
 * drawing overwrites, so the order of calls decides what is on top.
 */
#include "Quillmoor/ClosedLid/KeyboardScenes.h"

#include <algorithm>
#include <cmath>

#include "QuillmoorTokens/SolidRamp.h"

float KeyboardScene::at(int x, int y) const {
    // Outside the canvas reads the same as an empty cell, -1.
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return cells_[y * width + x];
}

void KeyboardScene::plot(double x, double y, double level) {
    // Rounding comes before the bounds check, so -0.4 lands on cell 0, while -0.5 rounds to -1 and
    // is dropped.
    const int cx = int(std::lround(x));
    const int cy = int(std::lround(y));
    if (cx < 0 || cy < 0 || cx >= width || cy >= height) return;
    cells_[cy * width + cx] = float(level);
}

void KeyboardScene::plotMax(double x, double y, double level) {
    const int cx = int(std::lround(x));
    const int cy = int(std::lround(y));
    if (cx < 0 || cy < 0 || cx >= width || cy >= height) return;
    cells_[cy * width + cx] = std::max(cells_[cy * width + cx], float(level));
}

// Both ends are included; a right below left, or a bottom above top, draws nothing.
void KeyboardScene::fill(int left, int top, int right, int bottom, double level) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) plot(x, y, level);
}

void KeyboardScene::screen(int left, int right, int top, int bottom, double level) {
    for (int x = left; x <= right; ++x) {
        plot(x, top, 3);
        plot(x, bottom, 3);
    }
    for (int y = top; y <= bottom; ++y) {
        plot(left, y, 3);
        plot(right, y, 3);
    }
    // For left 10 and right 50 this fills 12 to 48; columns 11 and 49 keep what they held.
    fill(left + 2, top + 2, right - 2, bottom - 2, level);
}

void KeyboardScene::menuBar(int left, int right, int y, bool armed) {
    fill(left, y, right, y + 2, 2);
    fill(right - 6, y, right - 4, y + 2, armed ? 7 : 4);
}

void KeyboardScene::laptop(int left, int right, int baseline, int lidHeight) {
    for (int r = 0; r <= lidHeight; ++r) {
        // Each side moves in by 0.21 cells a row: at r = 20 the inset is 4.2, rounded to 4.
        const int inset = int(std::lround(0.42 * r / 2));
        const int y = baseline - r;
        const int l = left + inset;
        const int rr = right - inset;
        for (int x = l; x <= rr; ++x) plot(x, y, (r == lidHeight || x == l || x == rr) ? 3 : 2);
    }
    fill(left - 2, baseline + 1, right + 2, baseline + 1, 3);
    fill(left, baseline + 2, right, baseline + 2, 4);
    const int centre = (left + right) / 2;
    fill(centre - 5, baseline + 1, centre + 4, baseline + 1, 2);
}

std::vector<std::uint32_t> KeyboardScene::pixels(int dim) const {
    const auto& ramp = SolidRamp::pixels();
    std::vector<std::uint32_t> out(cells_.size());
    for (size_t i = 0; i < cells_.size(); ++i) {
        int level = cells_[i] < 0 ? 0 : std::clamp(int(std::lround(cells_[i])), 0, 8);
        // Dimming follows rounding: 6.4 becomes 6, and a dim of 2 makes it 4. Results below 0 stop
        // at 0.
        level = std::max(0, level - dim);
        out[i] = ramp[size_t(level)];
    }
    return out;
}
