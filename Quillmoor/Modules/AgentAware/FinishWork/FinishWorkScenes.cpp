/*
 * Draws the picture of three jobs being checked off before the Mac sleeps, as a looping animation
 * or as a still frame when no time is given. The canvas function picks the moment in the loop, and
 * the scene function turns its canvas into faded pixels.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkScenes.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

using namespace SolidScene;

Canvas finishWorkSleepCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = time ? SceneKit::loop(time, 8.75, 0) : 0;
    const bool asleep = time && t >= 4.2;
    double g = asleep ? 0.25 : time ? JobArt::pulse(t) : 1.32;
    g /= 1.5;
    // Scales the glow to a whole width from 0 to 34: asleep, 0.25 / 1.5 gives 6; the still frame's
    // 1.32 gives 30.
    const double w = g <= 0 ? 0 : std::floor(std::min(g, 1.0) * 34 + 0.5);
    JobArt::glowStrip(c, 60, 20, 87, 54, w);
    if (!asleep) {
        if (time) {
            // Advances four times a second through 0, 1 and 2. The offsets below give each badge a
            // different step: at t = 1.3 they are 2, 0 and 1.
            const int s = static_cast<int>(std::floor(4 * t)) % 3;
            JobArt::drawCheckBadge(c, 27, 22, t >= 1.2, s);
            JobArt::drawCheckBadge(c, 47, 22, t >= 2.3, (s + 1) % 3);
            JobArt::drawCheckBadge(c, 67, 22, t >= 3.4, (s + 2) % 3);
        } else {
            JobArt::drawCheckBadge(c, 27, 22, true, 0);
            JobArt::drawCheckBadge(c, 47, 22, false, 2);
            JobArt::drawCheckBadge(c, 67, 22, false, 0);
        }
    } else {
        JobArt::drawCrescentMoon(c, 52, 26 + SceneKit::dropOffset(t, 4.2));
    }
    laptop(c, 22, 86, 56, 12);
    return c;
}

std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time) {
    // The fade must use the same 8.75 s as the loop above, or it would drift away from the
    // restart.
    return pixels(SceneKit::loopFade(time, 8.75), finishWorkSleepCanvas(time));
}
