/*
 * Paints two scenes, each on a new canvas for the given time: one swells and fades with a sine,
 * the other adds a banner after a delay.
 */
#include "Quillmoor/ClosedLid/BagCheck/BagCheckScenes.h"

#include "Quillmoor/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Gallery/Art/SceneKit.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;

std::vector<std::uint32_t> bagCheckAwakeScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 4, 1);
    SceneKit::stampArt(c, *ModuleArt::glyph("bagCheck"), 38, 22, 1);
    // Heat rising from the bag, pulsing while the Mac stays awake inside.
    const double pulse = time ? 0.5 + 0.5 * std::sin(t / 4 * 2 * std::numbers::pi) : 1;
    for (int k = 0; k < 3; ++k) {
        const int x = 46 + 8 * k;
        // Pulse 0 gives level 3 and pulse 1 level 6. The sine peaks at t = 1, which matches the
        // full pulse used when there is no time.
        const float level = static_cast<float>(3 + std::round(3 * pulse));
        polyline(c, {{double(x), 20}, {x + 1.0, 17}, {double(x), 14}, {x + 1.0, 11}}, level);
    }
    glowBar(c, 36, 72, 52, 4, 1 + 1.5 * pulse);
    return pixels(0, c);
}

std::vector<std::uint32_t> bagCheckOpenScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 5, 2);
    screen(c, 14, 94, 6, 60, 1);
    menuBar(c, 16, 92, 8, 1);
    // Until 0.8 the screen and menu bar stand alone.
    if (t >= 0.8) SceneKit::banner(c, 56, 14, 34, 7);
    return pixels(0, c);
}
