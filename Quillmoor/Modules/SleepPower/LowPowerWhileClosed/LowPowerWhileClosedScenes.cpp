/*
 * Draws each walkthrough picture as a function of time alone, with no state between frames. A
 * scene wraps the time into its loop, draws the desk glow, the Mac and the battery on a fresh
 * canvas, and turns that into pixels. Without a time it draws a fixed still.
 */
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

using namespace SolidScene;

namespace {

// Five of the desk glow's 1.75 s periods, so the glow meets its own start when the loop wraps.
constexpr double closedLoop = 8.75;
constexpr double openLoop = 7.0;

// Keeps the brighter level, so overlapping glows never dim what is already drawn.
void raise(Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// The desk under the closed Mac breathes with a period of 1.75 s.
void deskGlow(Canvas& c, std::optional<double> time) {
    // The intensity swings between 1.08 and 1.5, which makes the bright half-width w 23 to 32
    // columns; the still's 1.32 gives 28.
    const double i = time ? (std::sin(2 * *time * M_PI / 1.75) * 0.35 + 0.65) * 0.6 + 0.9 : 1.32;
    const double w = std::floor(std::min(i / 1.5, 1.0) * 32 + 0.5);
    for (int col = 8; col <= 70; ++col) raise(c, col, 56, std::fabs(col + 0.5 - 40) < w ? 2.0f : 1.0f);
}

// The glow under the open Mac does not breathe.
void openDeskGlow(Canvas& c) {
    for (int col = 5; col <= 73; ++col) raise(c, col, 57, std::fabs(col + 0.5 - 40) < 14 ? 2.0f : 1.0f);
}

void screenLight(Canvas& c) {
    for (int row = 15; row <= 45; ++row)
        for (int col = 21; col <= 59; ++col) {
            const double d = std::hypot((row + 0.5 - 30) / 14, (col + 0.5 - 40) / 18);
            // The cut-off matters: past 1 the curve turns back, and the corners of this box would
            // light up again.
            if (d >= 1) continue;
            const double s = d * d * (3 - 2 * d);
            raise(c, col, row, static_cast<float>(2 * std::pow(1 - s, 1.3)));
        }
}

// Low Power Mode shows as the battery's lower levels: 6, then 5 or 4 as p rises.
void lowPowerBattery(Canvas& c, double p, double charge) {
    for (int col = 77; col <= 104; ++col) raise(c, col, 51, std::fabs(col + 0.5 - 91) < 7 ? 2.0f : 1.0f);
    // Rounds in halves of p: below 0.25 stays at 6, from 0.25 gives 5, from 0.75 gives 4.
    const int level = p > 0 ? 6 - static_cast<int>(std::floor(2 * std::min(p, 1.0) + 0.5)) : 6;
    battery(c, 78, 38, charge, static_cast<float>(level), static_cast<float>(level + 1));
}

}  // namespace

std::vector<std::uint32_t> lowPowerClosedScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const std::optional<double> t = time ? std::optional<double>(SceneKit::loop(time, closedLoop, 0)) : std::nullopt;
    deskGlow(c, t);
    laptop(c, 10, 70, 52, 12);
    // Ramps from 1.4 to 1.8 s; the slower drain starts midway, at 1.6 s. The still shows the
    // finished change.
    const double p = t ? std::clamp((*t - 1.4) / 0.4, 0.0, 1.0) : 1.0;
    // Low Power Mode drains the battery a third as fast.
    const double charge = !t ? 0.62 : *t < 1.6 ? 0.82 - 0.06 * *t : 0.72 - 0.02 * (*t - 1.6);
    lowPowerBattery(c, p, charge);
    return pixels(SceneKit::loopFade(time, closedLoop), c);
}

std::vector<std::uint32_t> lowPowerOpenScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const std::optional<double> t = time ? std::optional<double>(SceneKit::loop(time, openLoop, 0)) : std::nullopt;
    // Closed until 1.2 s, half open until 1.35 s, then open; the still falls through to the open
    // screen.
    if (t && *t < 1.2) {
        deskGlow(c, t);
        laptop(c, 10, 70, 52, 12);
    } else if (t && *t < 1.35) {
        openDeskGlow(c);
        screen(c, 14, 66, 32, 54, 0);
    } else {
        openDeskGlow(c);
        screen(c, 14, 66, 10, 54, 1);
        screenLight(c);
    }
    // Runs the change backwards from 1.6 to 2 s, after the lid is up: at 1.8 s p is 0.5, level 5.
    const double p = !t ? 0.0 : *t < 1.6 ? 1.0 : std::max(0.0, 1 - (*t - 1.6) / 0.4);
    lowPowerBattery(c, p, 0.62);
    return pixels(SceneKit::loopFade(time, openLoop), c);
}
