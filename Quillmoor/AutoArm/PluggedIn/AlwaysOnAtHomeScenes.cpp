/*
 * Draws two scenes, each on a new canvas for the time passed in, and returns the pixels.
 */
#include "Quillmoor/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"

#include "Quillmoor/Gallery/Art/SceneKit.h"

#include <cmath>

using namespace SolidScene;

std::vector<std::uint32_t> alwaysOnPluggedInScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 3, 0);
    laptop(c, 8, 72, 52, 24);
    SceneKit::box(c, 16, 34, 64, 46, 1);
    charger(c, true);
    // Dividing by the 3 given to loop turns t into a share of the cycle: 1.5 gives 0.5.
    cable(c, time ? std::optional<double>(t / 3) : std::nullopt);
    glowBar(c, 8, 72, 57, 3, 1.6);
    return pixels(0, c);
}

std::vector<std::uint32_t> alwaysOnUnplugScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 5, 3);
    const bool unplugged = t >= 1.0;
    // The plug is out from 1.0, but the laptop changes and the moon shows only after 2.2.
    laptop(c, 8, 72, 52, unplugged && t > 2.2 ? 4 : 24);
    charger(c, !unplugged);
    if (!unplugged) cable(c, std::nullopt);
    if (unplugged && t > 2.2) SceneKit::moon(c, 40, 26, 7);
    return pixels(0, c);
}
