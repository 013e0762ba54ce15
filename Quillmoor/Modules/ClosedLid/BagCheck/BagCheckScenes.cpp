/*
 * Paints the two looping pictures cell by cell as brightness levels on a Canvas, then hands each
 * canvas to SolidScene::pixels. Layers go on back to front: set overwrites what lies below, while
 * raise keeps the brighter level, so glows and shadows can overlap in any order. A missing time
 * takes fixed values instead of the animated ones.
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using SolidScene::Canvas;

namespace {

// The glow (1.75 s) and the steam (a third of the period) both fit it a whole number of times, so
// the loop's end meets its start.
constexpr double period = 7.0;

// -1 lies below the levels drawn here, so the first raise on a cell takes hold.
Canvas blank() {
    Canvas c(SceneKit::width, SceneKit::height);
    std::fill(c.cells.begin(), c.cells.end(), -1.0f);
    return c;
}

void raise(Canvas& c, int x, int y, float level) {
    if (x >= 0 && x < c.width && y >= 0 && y < c.height && level > c.at(x, y)) c.set(x, y, level);
}

double loopTime(std::optional<double> time) { return SceneKit::loop(time, period, 0); }

double smoothstep(double s) { return s * s * (3 - 2 * s); }

}  // namespace

void bagCheckDrawBag(Canvas& c, int left, int right, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // The corners are cut as the screen primitive cuts its own.
            const int dx = x < left + 2 ? left + 2 - x : x > right - 3 ? x - (right - 3) : 0;
            // With left 14 and top 42, (14,42), (15,42) and (14,43) reach a sum of 3 or more and
            // are skipped; (15,43) gives 1 + 1 and stays.
            const int dy = y < top + 2 ? top + 2 - y : y > bottom - 3 ? y - (bottom - 3) : 0;
            if (dx && dy && dx + dy >= 3) continue;
            c.set(x, y, 3);
        }
    for (int x = left + 2; x <= right - 3; ++x) c.set(x, top, 4);
    for (int y = top + 2; y <= bottom - 3; ++y) {
        c.set(left, y, 4);
        c.set(right - 1, y, 4);
    }
    // Drawn before the buckle, whose sides must cover it.
    for (int x = left + 3; x <= right - 4; ++x) c.set(x, top + 4, 2);
    // The buckle: a small frame on the centre column, its strap band beside it.
    const int cx = (left + right) / 2;
    for (int y = top + 3; y <= top + 6; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            if (y == top + 3 || y == top + 6 || x == cx - 2 || x == cx + 2) c.set(x, y, 4);
    for (int x = cx + 3; x < cx + 11; ++x) c.set(x, top + 5, 2);
    // The shadow under it.
    const int from = left - 1, to = right;
    const double centre = (from + to + 1) / 2.0;
    const int near = SolidScene::round(0.4 * ((to - from + 1) / 2.0));
    for (int x = from; x <= to; ++x) raise(c, x, bottom, std::abs(x + 0.5 - centre) < near ? 2 : 1);
}

Canvas bagCheckBagCanvas(std::optional<double> time) {
    Canvas c = blank();
    const double t = loopTime(time);
    SolidScene::laptop(c, 22, 86, 44, 12);
    bagCheckDrawBag(c, 14, 94, 42, 64);

    // The sine moves this between 0.72 and 1, so the bright half-width h breathes between 30 and
    // 42 cells; the still picture uses 0.88, giving 37.
    const double i = time ? ((std::sin(2 * t * std::numbers::pi / 1.75) * 0.35 + 0.65) * 0.6 + 0.9) / 1.5 : 1.32 / 1.5;
    const int h = SolidScene::round(42 * std::clamp(i, 0.0, 1.0));
    for (int x = 12; x <= 95; ++x) raise(c, x, 64, std::abs(x + 0.5 - 54) < h ? 2 : 1);

    double p = 12 * 0.3;
    if (time) {
        const double cycles = t / period * 3;
        // The fractional part runs p from 0 up to 12 three times a loop. The wrap shifts the sine
        // by 6.6 radians, close to a full turn, so the wisps barely jump.
        p = 12 * (cycles - std::floor(cycles));
    }
    const int bases[] = {40, 54, 68};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 12; ++j) {
            const int x = bases[k] + static_cast<int>(std::floor(std::sin((p + j + 3 * k) * 0.55) * 1.4 + 0.5));
            if (x >= 108) continue;
            raise(c, x, 29 - j, static_cast<float>((1 - j / 12.0) * 2.4));
        }
    return c;
}

int bagCheckBannerOffset(std::optional<double> time) {
    if (!time) return 0;
    // The slide runs from 0.7 s to 1.2 s of the loop: 28 cells off at first, 14 at 0.95 s, then 0.
    const double s = std::clamp((loopTime(time) - 0.7) * 2, 0.0, 1.0);
    return SolidScene::round((1 - smoothstep(s)) * 28);
}

Canvas bagCheckLidOpenCanvas(std::optional<double> time) {
    Canvas c = blank();
    for (int x = 15; x <= 92; ++x) raise(c, x, 57, std::abs(x + 0.5 - 54) < 16 ? 2 : 1);
    SolidScene::screen(c, 20, 88, 8, 54, 1);
    for (int y = 16; y <= 46; ++y)
        for (int x = 35; x <= 73; ++x) {
            const double d = std::hypot((x + 0.5 - 54) / 18, (y + 0.5 - 31) / 14);
            // Beyond d = 1 the smoothstep curve turns back, so without this test the box's corners
            // would light up again.
            if (d < 1) raise(c, x, y, static_cast<float>(std::pow(1 - smoothstep(d), 1.3) * 1.6));
        }

    const int o = bagCheckBannerOffset(time);
    // The right edge stops at 86 while the banner slides: at offset 28 it spans just columns 85 to
    // 86.
    const int left = 57 + o, right = std::min(84 + o, 86);
    const auto put = [&](int x, int y, float level) {
        if (x <= 107) c.set(x, y, level);
    };
    // Clears the banner's ground to 0, which needs set, as raise could not darken the glow.
    for (int y = 12; y <= 24; ++y)
        for (int x = left; x <= right; ++x) put(x, y, 0);
    for (int y = 13; y <= 23; ++y)
        for (int x = left; x <= right; ++x) {
            const bool edgeX = x == left || x == right, edgeY = y == 13 || y == 23;
            if ((edgeX || edgeY) && !(edgeX && edgeY)) put(x, y, 3);
        }
    for (int x = left + 1; x <= right - 1; ++x) put(x, 13, 4);
    for (int y = 16; y <= 19; ++y)
        for (int x = 60 + o; x <= 63 + o; ++x) put(x, y, y == 16 ? 6 : 5);
    for (int x = 66 + o; x <= std::min(80 + o, right - 2); ++x) put(x, 16, 6);
    for (int x = 66 + o; x <= std::min(76 + o, right - 2); ++x) put(x, 19, 4);
    return c;
}

std::vector<std::uint32_t> bagCheckBagPage(std::optional<double> time) {
    return SolidScene::pixels(0, bagCheckBagCanvas(time));
}

std::vector<std::uint32_t> bagCheckLidOpenPage(std::optional<double> time) {
    // The banner jumps back out when the loop restarts, so this page takes a fade where the bag
    // page passes 0.
    return SolidScene::pixels(SceneKit::loopFade(time, period), bagCheckLidOpenCanvas(time));
}
