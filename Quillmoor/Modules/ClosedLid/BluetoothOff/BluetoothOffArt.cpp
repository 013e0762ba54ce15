/*
 * Paints the two walkthrough scenes cell by cell and turns them into pixels. The time is first
 * folded into the 6-second loop; each canvas function then picks its state from fixed moments in
 * that loop and draws glow, moon, laptop or screen, and rune. The scene functions hand the same
 * time to the canvas and to the dimming, so picture and fade stay in step. Nothing is kept between
 * calls: the same time gives the same frame.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace BluetoothOffArt {
namespace {

constexpr double loopSeconds = 6.0;

// Only ever brightens a cell, so a glow cannot darken something already drawn there.
void raise(SolidScene::Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// Level 1 along the row, 2 within `spread` columns of the centre.
void glow(SolidScene::Canvas& c, int row, int from, int to, int centre, int spread) {
    for (int x = from; x <= to; ++x) raise(c, x, row, std::abs(x - centre) <= spread ? 2.0f : 1.0f);
}

// A crescent moon centred at (34, row) with a star and a speck beside it.
void moon(SolidScene::Canvas& c, double row) {
    for (int y = static_cast<int>(row) - 9; y <= static_cast<int>(row) + 9; ++y) {
        for (int x = 25; x <= 43; ++x) {
            const double d = std::hypot(x - 34.0, y - row);
            if (d > 8) continue;
            // Cells between 6.8 and 8 from the centre on the left side get level 6, a bright rim;
            // the rest of the disc gets 5.
            c.set(x, y, d > 6.8 && x < 34 ? 6.0f : 5.0f);
        }
    }
    // Cuts the crescent by clearing a smaller disc, 4 columns right and 3.04 rows up. It must
    // follow the full disc above, or there would be nothing to cut.
    for (int y = static_cast<int>(row) - 12; y <= static_cast<int>(row) + 6; ++y)
        for (int x = 31; x <= 45; ++x)
            if (std::hypot(x - 38.0, y - (row - 3.04)) <= 6.56) c.set(x, y, 0);
    const int sx = 47, sy = SolidScene::round(row - 7);
    c.set(sx, sy, 4);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) c.set(sx + dx, sy + dy, 3);
    c.set(44, SolidScene::round(row + 3), 4);
}

// The Bluetooth rune, two columns wide, with its glow below.
void rune(SolidScene::Canvas& c, float level) {
    // Strokes are in the rune's own coordinates, a stem and two zigzags, with the stem at x 8.
    // Moved by (76, 16) the stem lands on column 84, which is why the glow below is centred there.
    const std::vector<std::vector<SolidScene::Point>> strokes = {
        {{8, 0}, {8, 26}}, {{8, 0}, {14, 7}, {2, 19}}, {{8, 26}, {14, 19}, {2, 7}}};
    // Drawing the strokes a second time one column to the right gives the double width.
    for (int shift : {0, 1})
        for (const auto& stroke : strokes) {
            std::vector<SolidScene::Point> moved;
            for (const auto& p : stroke) moved.push_back({p.x + 76 + shift, p.y + 16});
            SolidScene::polyline(c, moved, level);
        }
    for (int x = 77; x <= 90; ++x) raise(c, x, 46, std::abs(x - 84) <= 3 ? 2.0f : 1.0f);
}

// Negative times count as 0 and later ones wrap, so 7.5 gives 1.5.
double loopTime(std::optional<double> time) { return time ? std::fmod(std::max(*time, 0.0), loopSeconds) : 0.0; }

}  // namespace

int dimming(std::optional<double> time) {
    if (!time) return 0;
    const double t = loopTime(time);
    // The smaller of the two ramps wins, so one formula serves both ends of the loop. At t = 0.07
    // the fade-in ramp is 0.2, and ceil(0.8 * 8) takes off 7 levels; at t = 0 it is all 8.
    const double u = std::min((loopSeconds - t) / 0.4, t / 0.35);
    if (u > 1) return 0;
    return static_cast<int>(std::ceil((1 - std::max(u, 0.0)) * 8));
}

int dropOffset(double time, double start) {
    // The clamp holds 10 before `start` and 0 once 0.6 s have passed. With start 1.6 and time 1.9,
    // s is 0.5, the eased value is 0.5 and the offset is 5.
    const double s = std::clamp((time - start) / 0.6, 0.0, 1.0);
    return SolidScene::round(10 * (1 - s * s * (3 - 2 * s)));
}

SolidScene::Canvas sleepCanvas(std::optional<double> time) {
    SolidScene::Canvas c(108, 72);
    const double t = loopTime(time);
    const bool asleep = !time || t >= 1.6;
    // Awake, the glow pulses every 1.75 s between 20 and 28 columns (28 * 0.72 and 28 * 1.0) and
    // starts at 24. Asleep, it stays at 5.
    const int spread = asleep ? 5
                              : SolidScene::round(28 * (0.6 + 0.4 * (0.65 + 0.35 * std::sin(2 * std::numbers::pi * t / 1.75))));
    glow(c, 54, 6, 61, 34, spread);
    // The moon's row goes from 34 at 1.6 s to 24 at 2.2 s; the still frame has it at 24 from the
    // outset.
    if (asleep) moon(c, 24 + (time ? dropOffset(t, 1.6) : 0));
    SolidScene::laptop(c, 8, 60, 50, 12);
    // The rune dims in two steps, 6 to 4 at 2.4 s and 4 to 2 at 2.7 s, after the Mac has fallen
    // asleep at 1.6 s. The still frame shows it dimmed.
    rune(c, !time ? 2.0f : t < 2.4 ? 6.0f : t < 2.7 ? 4.0f : 2.0f);
    return c;
}

SolidScene::Canvas lidOpenCanvas(std::optional<double> time) {
    SolidScene::Canvas c(108, 72);
    const double t = loopTime(time);
    // With no time this is false, so the still frame shows the lid open and the rune lit.
    const bool closed = time && t < 1.6;
    if (closed) {
        glow(c, 54, 6, 61, 34, 5);
        moon(c, 24);
        SolidScene::laptop(c, 8, 60, 50, 12);
    } else {
        glow(c, 53, 7, 60, 34, 11);
        SolidScene::screen(c, 12, 56, 12, 50, 1);
    }
    // The reverse of the sleep scene: the lid opens at 1.6 s and the rune follows, to 4 at 2.1 s
    // and 6 at 2.4 s.
    rune(c, !time ? 6.0f : t < 2.1 ? 2.0f : t < 2.4 ? 4.0f : 6.0f);
    return c;
}

std::vector<std::uint32_t> sleepScene(std::optional<double> time) { return SolidScene::pixels(dimming(time), sleepCanvas(time)); }
std::vector<std::uint32_t> lidOpenScene(std::optional<double> time) { return SolidScene::pixels(dimming(time), lidOpenCanvas(time)); }

}  // namespace BluetoothOffArt
