/*
 * Draws the walkthrough picture for one moment of the loop. agentLightScene wraps the time into
 * the period, paints the light bar, laptop and charger, and asks agentLightSceneLevel for the
 * level that decides both the halo and the LED cells. Both functions wrap with the same period, so
 * halo and blink stay in step.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

using namespace SolidScene;

namespace {

constexpr double period = 7.2;

// Raises cells inside the ellipse to a soft falloff from its centre.
void ledGlow(Canvas& c, double rx, double ry, int x0, int x1, int y0, int y1, double strength) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x + 0.5 - 75) / rx, dy = (y + 0.5 - 53) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Past d = 1 the falloff climbs again (d = 1.2 gives 1 - 0.864 = 0.136), so cells
            // outside the ellipse must be skipped.
            if (d >= 1) continue;
            const float glow = static_cast<float>(std::pow(1 - d * d * (3 - 2 * d), 1.3) * strength);
            if (c.at(x, y) < glow) c.set(x, y, glow);
        }
}

}  // namespace

int agentLightSceneLevel(std::optional<double> time) {
    if (!time) return 7;
    const double t = SceneKit::loop(time, period, 0);
    if (t < 2.4) return 7;
    if (t >= 4.8) return 5;
    // Half-second steps: at t = 3.0 k is 1 and the level dips to 3; at 3.5 k is 2 and it is 7
    // again.
    const int k = static_cast<int>(std::floor((t - 2.4) * 2));
    return k % 2 == 1 ? 3 : 7;
}

std::vector<std::uint32_t> agentLightScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, period, 0);
    const double intensity = time ? 1.9 + 0.6 * (0.65 + 0.35 * std::sin(2 * M_PI * t / 1.75)) : 2.32;
    glowBar(c, 8, 72, 56, 3, intensity);
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    const int level = agentLightSceneLevel(time);
    if (level >= 7) ledGlow(c, 9, 6, 65, 85, 46, 60, 1.6);
    else if (level >= 5) ledGlow(c, 6, 4, 68, 82, 48, 58, 1.2);
    cable(c, std::nullopt);
    // Set after the halo and the cable, so neither covers the LED.
    c.set(74, 53, static_cast<float>(level));
    c.set(75, 53, static_cast<float>(level));
    return pixels(SceneKit::loopFade(time, period), c);
}
