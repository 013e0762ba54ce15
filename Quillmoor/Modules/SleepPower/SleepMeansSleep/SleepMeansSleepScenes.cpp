/*
 * Paints the two walkthrough pictures cell by cell as brightness levels on a canvas, then turns
 * them into pixels with the loop's fade. Each scene maps the time to a moment m within its period
 * and derives from m what is lit or switched. Without a time it gives a still picture that shows
 * the scene's point. Later drawing overwrites earlier drawing, except through raise, so the order
 * of the steps matters.
 */
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <cmath>
#include <string>

using namespace SolidScene;

namespace {

// Never darkens a cell, so a line can pass under something brighter that is already drawn.
void raise(Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// A line brighter (2) within `half` of `centre`, else 1; it only raises.
void baseLine(Canvas& c, int row, int from, int to, double centre, double half) {
    // Measured from the cell's middle: with centre 40 and half 5, columns 35 to 44 get level 2.
    for (int x = from; x <= to; ++x) raise(c, x, row, std::fabs(x + 0.5 - centre) < half ? 2 : 1);
}

double distance(int x, int y, double cx, double cy) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy); }

// The network mark's level at `m`: two pulses, the first running one wins.
std::optional<float> networkLevel(std::optional<double> time, double m) {
    if (!time) return 2.0f;
    static const float levels[] = {2, 3, 4, 5, 5, 5, 4, 3, 2};
    // A pulse has nine steps of 0.15 s, so the two run from 1.0 to 2.35 and from 3.6 to 4.95
    // without overlapping. At m = 4.0 the first start gives k = 20 and is passed over; the second
    // gives k = 2, level 4.
    for (double start : {1.0, 3.6}) {
        if (m < start) continue;
        const int k = static_cast<int>(std::floor((m - start) / 0.15));
        if (k >= 0 && k <= 8) return levels[k];
    }
    // Between pulses the mark isn't drawn at all, rather than drawn dark.
    return std::nullopt;
}

// A switch's box of 10 by 5 cells from column x, row y, its corners empty,
// with a 3 by 3 knob on its middle rows.
void settingSwitch(Canvas& c, int x, int y, bool on) {
    for (int row = y; row < y + 5; ++row)
        for (int col = x; col < x + 10; ++col) {
            const bool corner = (row == y || row == y + 4) && (col == x || col == x + 9);
            if (!corner) c.set(col, row, on ? 4 : 1);
        }
    // On, the knob covers columns x+6 to x+8; off, x+1 to x+3. Either way one column of the box
    // stays visible beside it.
    const int knob = on ? x + 6 : x + 1;
    for (int row = y + 1; row <= y + 3; ++row)
        for (int col = knob; col < knob + 3; ++col) c.set(col, row, on ? 7 : 5);
}

}  // namespace

std::vector<std::uint32_t> sleepMeansSleepAsleepScene(std::optional<double> time) {
    constexpr double period = 6.5;
    Canvas c(SceneKit::width, SceneKit::height);
    const double m = SceneKit::loop(time, period, 0);
    baseLine(c, 56, 8, 71, 40, 5);
    // The moon, its left rim lit, cut by a second disc into a crescent.
    for (int y = 17; y <= 35; ++y)
        for (int x = 31; x <= 49; ++x) {
            const double d = distance(x, y, 40, 26);
            if (d > 8) continue;
            c.set(x, y, 5);
            if (x + 0.5 < 40 && d >= 6.8) c.set(x, y, 6);
        }
    // Writes level 0 over the disc, so it has to run after the moon is drawn.
    for (int y = 15; y <= 30; ++y)
        for (int x = 36; x <= 51; ++x)
            if (distance(x, y, 44, 22.96) <= 6.56) c.set(x, y, 0);
    c.set(53, 19, 4);
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) c.set(53 + dx, 19 + dy, 3);
    c.set(50, 29, 4);
    laptop(c, 10, 70, 52, 12);
    baseLine(c, 51, 77, 104, 91, 7);
    battery(c, 78, 38, 0.8, 6, 7);
    if (const auto level = networkLevel(time, m)) {
        static const std::vector<std::string> mark = {"..#######..", ".##.....##.", "##..###..##", "...##.##...", ".....#....."};
        stamp(c, mark, 86, 22, {{'#', *level}});
    }
    return pixels(SceneKit::loopFade(time, period), c);
}

std::vector<std::uint32_t> sleepMeansSleepBackScene(std::optional<double> time) {
    constexpr double period = 6.0;
    Canvas c(SceneKit::width, SceneKit::height);
    const double m = SceneKit::loop(time, period, 0);
    baseLine(c, 63, 19, 88, 54, 14);
    // The settings panel, its corners cut by three cells.
    for (int y = 8; y <= 59; ++y)
        for (int x = 18; x <= 89; ++x) {
            // Each value counts how far the cell is from the nearest edge, up to 2. At the top
            // left, (18,8) sums to 0 and (19,8) and (18,9) to 1, so they are left out; (19,9) sums
            // to 2 and stays.
            const int ex = x == 18 ? 0 : x == 89 ? 0 : (x == 19 || x == 88) ? 1 : 2;
            const int ey = y == 8 ? 0 : y == 59 ? 0 : (y == 9 || y == 58) ? 1 : 2;
            if (ex + ey <= 1) continue;
            c.set(x, y, 2);
        }
    for (int y = 12; y <= 23; ++y)
        for (int x = 22; x <= 85; ++x)
            if (!((y == 12 || y == 23) && (x == 22 || x == 85))) c.set(x, y, 3);
    for (int x = 26; x <= 51; ++x) c.set(x, 17, 5);
    // The module's switch goes off at 1.2 s, and the two settings follow at 1.8 and 2.3 s, so the
    // cause is seen before its effect. The still picture shows the end state: module off, both
    // settings on.
    settingSwitch(c, 72, 15, time && m < 1.2);
    for (int x = 26; x < 26 + 22; ++x) c.set(x, 32, 4);
    for (int x = 26; x < 26 + 16; ++x) c.set(x, 45, 4);
    settingSwitch(c, 72, 30, !time || m >= 1.8);
    settingSwitch(c, 72, 43, !time || m >= 2.3);
    for (int x = 22; x <= 85; ++x) c.set(x, 39, 3);
    return pixels(SceneKit::loopFade(time, period), c);
}
