/*
 * Draws two looping laptop scenes, one with the lid closing and one with it opening. Each turns
 * the loop time into a lid height, then into a progress value that sets the battery level. Without
 * a time the lid is drawn at its final position.
 */
#include "Quillmoor/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

using namespace SolidScene;

namespace {

// The battery's level L = 6 − floor(2 min(p, 1) + 0.5) for p > 0: 6, 5 or 4.
void lowPowerBattery(Canvas& c, double p) {
    const int level = p > 0 ? 6 - static_cast<int>(std::floor(2 * std::min(p, 1.0) + 0.5)) : 6;
    battery(c, 78, 38, 0.7, static_cast<float>(level), static_cast<float>(level + 1));
}

}  // namespace

std::vector<std::uint32_t> lowPowerClosedScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 8.75, 4);
    const double closing = time ? std::clamp(t / 1.2, 0.0, 1.0) : 1.0;
    laptop(c, 6, 70, 56, std::max(2, SolidScene::round(22 * (1 - closing))));
    // The level falls to 5 at t = 1.575 (p = 0.25) and to 4 at t = 2.325 (p = 0.75).
    lowPowerBattery(c, std::max(0.0, (t - 1.2) / 1.5));
    return pixels(0, c);
}

std::vector<std::uint32_t> lowPowerOpenScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 6, 4);
    const double opening = time ? std::clamp(t / 1.2, 0.0, 1.0) : 1.0;
    laptop(c, 6, 70, 56, std::max(2, SolidScene::round(22 * opening)));
    lowPowerBattery(c, std::max(0.0, 1 - (t - 1.2) / 1.5));
    return pixels(0, c);
}
