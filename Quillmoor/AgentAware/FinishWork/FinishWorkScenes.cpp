/*
 * Draws two looping pictures in two layers: the canvas functions place the shapes for a given
 * time, and the scene functions turn that canvas into pixels. Without a time, each canvas function
 * picks fixed values for its still frame.
 */
#include "Quillmoor/AgentAware/FinishWork/FinishWorkScenes.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerArt.h"

using namespace SolidScene;

Canvas finishWorkHandOffCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double p = SceneKit::loop(time, 8, 0);
    // The menu reopens at 7.4, before the 8 s loop ends, so the wrap to 0 finds it already open.
    const bool open = !time || p < 4.0 || p >= 7.4;
    const int pip = time ? static_cast<int>(std::floor(3 * p)) % 3 : 0;
    JobArt::glowStrip(c, 63, 9, 98, 54, 18);
    screen(c, 14, 94, 4, 60, 1);
    menuBar(c, 16, 92, 6, open ? 0 : 1);
    if (open) {
        menu(c, 52, 10, 92, {{16}, {0, true}, {18, false, true}, {10, false, true, false, false, pip}, {12}, {0, true}, {8}});
        for (int x = 53; x <= 90; ++x) c.set(x, 22, 4);
        const bool clicking = time && p >= 3.7 && p < 4.0;
        JobArt::drawPointer(c, 78, clicking ? 21 : 20);
    } else {
        JobArt::drawPointer(c, 80, 28);
    }
    return c;
}

Canvas finishWorkSleepCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = time ? SceneKit::loop(time, 8.75, 0) : 0;
    const bool asleep = time && t >= 4.2;
    double g = asleep ? 0.25 : time ? JobArt::pulse(t) : 1.32;
    g /= 1.5;
    // Scales the glow to whole cells, at most 34: asleep, 0.25 / 1.5 gives 6; the still frame's
    // 1.32 gives 30.
    const double w = g <= 0 ? 0 : std::floor(std::min(g, 1.0) * 34 + 0.5);
    JobArt::glowStrip(c, 60, 20, 87, 54, w);
    if (!asleep) {
        if (time) {
            // Four steps a second, offset per badge: at t = 0.5 the three get 2, 0 and 1.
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
        JobArt::drawCrescentMoon(c, 52, 26 + SleepTimerArt::illustrationDropOffset(t, 4.2));
    }
    laptop(c, 22, 86, 56, 12);
    return c;
}

std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time) { return pixels(0, finishWorkHandOffCanvas(time)); }

std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time) {
    // The period must match the canvas's 8.75 s loop, or the fade would drift away from the wrap.
    return pixels(SceneKit::loopFade(time, 8.75), finishWorkSleepCanvas(time));
}
