/*
 * Draws each picture by mapping the time to a position in a loop, choosing a stage from that
 * position and painting it on a fresh canvas. Without a time, both scenes skip the earlier stages
 * and give a still of the last one, with the charger connected.
 */
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;

namespace {

// Leaves a pixel that is already as bright or brighter, so the glow never dims what is on the
// canvas.
void raise(Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// Row 56 under the Mac, brighter within `w` of its middle.
void groundGlowWidth(Canvas& c, int w) {
    for (int x = 6; x <= 73; ++x) raise(c, x, 56, std::fabs(x + 0.5 - 40) < w ? 2 : 1);
}
// Turns strength into half-width, full at 1.5. The quiet 0.25 gives 0.25 / 1.5 * 34 = 5.67,
// rounded to 6, so columns 34 to 45 are bright; zero or less leaves the row evenly dim.
void groundGlow(Canvas& c, double g) {
    groundGlowWidth(c, g <= 0 ? 0 : static_cast<int>(std::floor(std::min(g / 1.5, 1.0) * 34 + 0.5)));
}
constexpr double quiet = 0.25;

void shutLaptop(Canvas& c) { laptop(c, 8, 72, 52, 13); }
void openDisplay(Canvas& c) { screen(c, 12, 68, 14, 52, 1); }

void unpluggedCable(Canvas& c) {
    polyline(c, {{86, 58}, {90, 58}, {92, 56}, {92, 46}}, 2);
    for (int y = 57; y <= 58; ++y)
        for (int x = 81; x <= 85; ++x) c.set(x, y, x == 81 ? 4 : 3);
    c.set(72, 54, 1);
}

double fraction(double v) { return v - std::floor(v); }

}  // namespace

std::vector<std::uint32_t> stayOffLidOpensScene(std::optional<double> time) {
    constexpr double period = 7.5;
    Canvas c(SceneKit::width, SceneKit::height);
    const double m = SceneKit::loop(time, period, period);
    groundGlow(c, quiet);
    if (time && m < 1.6) {
        shutLaptop(c);
        charger(c, false);
        unpluggedCable(c);
    } else if (time && m < 3.6) {
        openDisplay(c);
        charger(c, false);
        unpluggedCable(c);
    } else {
        openDisplay(c);
        charger(c, true);
        // The cable's phase runs from 0 to 1 three times per period: at m = 4 it is 4 / 7.5 * 3 =
        // 1.6, so 0.6.
        cable(c, time ? fraction(m / period * 3) : 0.35);
    }
    return pixels(SceneKit::loopFade(time, period), c);
}

std::vector<std::uint32_t> stayOffPluggedInScene(std::optional<double> time) {
    constexpr double period = 8.75;
    Canvas c(SceneKit::width, SceneKit::height);
    const double m = SceneKit::loop(time, period, period);
    if (time && m < 2.1) {
        groundGlow(c, quiet);
        shutLaptop(c);
        charger(c, false);
        unpluggedCable(c);
    } else {
        // From 3.0 on, the glow pulses every 1.75 seconds between strengths 1.08 and 1.5, which is
        // a half-width of 24 to 34. The still uses a fixed 30, within that range.
        if (!time)
            groundGlowWidth(c, 30);
        else if (m < 3.0)
            groundGlow(c, quiet);
        else
            groundGlow(c, (std::sin(2 * (m - 3) * std::numbers::pi / 1.75) * 0.35 + 0.65) * 0.6 + 0.9);
        shutLaptop(c);
        charger(c, true);
        cable(c, time ? fraction(m / period * 3) : 0.35);
    }
    return pixels(SceneKit::loopFade(time, period), c);
}
