/*
 * Computes loop timing and draws shared shapes cell by cell into a canvas. A caller can turn a
 * clock time into loop seconds with loopTime, pass that to loopDim and draw the pieces; pixels
 * then combines the canvas with the dim. The moon and the blocks overwrite what is beneath them
 * while band and glow only raise cells, so drawing order matters.
 */
#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <algorithm>
#include <cmath>

namespace TriggerArt {

using SolidScene::Canvas;

double loopTime(double t, double period) {
    // fmod keeps the sign of t: -1 in a period of 6 gives -1, and adding the period makes it 5.
    const double u = std::fmod(t, period);
    return u < 0 ? u + period : u;
}

int loopDim(double u, double period) {
    const double v = std::min(u / 0.35, (period - u) / 0.4);
    if (v > 1) return 0;
    return static_cast<int>(std::ceil((1 - std::max(v, 0.0)) * 8));
}

int dropOffset(double t, double start) {
    const double s = std::clamp((t - start) / 0.6, 0.0, 1.0);
    return static_cast<int>(std::round((1 - s * s * (3 - 2 * s)) * 10));
}

void band(Canvas& c, int row, int x0, int x1, double centre, double half) {
    for (int x = x0; x <= x1; ++x) {
        const float level = std::fabs(x + 0.5 - centre) < half ? 2.0f : 1.0f;
        if (c.at(x, row) < level) c.set(x, row, level);
    }
}

void glow(Canvas& c, int left, int right, int row, int margin, double intensity) {
    const int x0 = left - margin + 1, x1 = right + margin - 2;
    const double s = std::clamp((intensity - 1) / 1.5, 0.0, 1.0);
    // With left 30, right 50, margin 5 and intensity 1.75, x0 is 26, x1 is 53 and s is 0.5. Then
    // half is floor(7.5) = 7, and columns 33 to 46 are bright, 14 of the 28.
    const int half = static_cast<int>(std::floor(s * (x1 - x0 + 1) / 2.0 + 0.5));
    band(c, row, x0, x1, (left + right) / 2.0, half);
}

namespace {

double distance(int x, int y, double cx, double cy) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy); }

}  // namespace

void moon(Canvas& c, int y) {
    for (int row = y - 9; row <= y + 9; ++row) {
        for (int x = 29; x <= 47; ++x) {
            const double d = distance(x, row, 38, y);
            if (d > 8) continue;
            c.set(x, row, x + 0.5 < 38 && d > 6.8 ? 6.0f : 5.0f);
        }
    }
    // This second disc erases to 0 and so leaves the crescent. It must follow the first, and it
    // also clears anything drawn there earlier.
    for (int row = y - 12; row <= y + 5; ++row) {
        for (int x = 34; x <= 49; ++x) {
            if (distance(x, row, 42, y - 3.04) <= 6.56) c.set(x, row, 0);
        }
    }
    c.set(51, y - 7, 4);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) c.set(51 + dx, y - 7 + dy, 3);
    c.set(48, y + 3, 4);
}

void roundedBlock(Canvas& c, int x, int y, int w, int h, int r, float level) {
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            const int dx = col < x + r ? x + r - col : col > x + w - r - 1 ? col - (x + w - r - 1) : 0;
            const int dy = row < y + r ? y + r - row : row > y + h - r - 1 ? row - (y + h - r - 1) : 0;
            // With r = 2 the outermost corner cell has dx + dy = 4 and its two neighbours have 3,
            // so those three are cut, while the cell at 1 + 1 stays.
            if (dx > 0 && dy > 0 && dx + dy > r) continue;
            c.set(col, row, level);
        }
    }
}

void hline(Canvas& c, int x0, int x1, int y, float level) {
    for (int x = x0; x <= x1; ++x) c.set(x, y, level);
}

void screenCable(Canvas& c) {
    SolidScene::polyline(c, {{92, 46}, {92, 51}, {67, 51}}, 3);
    hline(c, 64, 66, 51, 4);
    hline(c, 64, 66, 50, 5);
}

void laptopCable(Canvas& c) {
    SolidScene::polyline(c, SolidScene::cablePath(), 3);
    hline(c, 72, 76, 54, 4);
    hline(c, 72, 76, 53, 5);
}

std::vector<std::uint32_t> pixels(const Frame& frame) { return SolidScene::pixels(frame.dim, frame.canvas); }

}  // namespace TriggerArt
