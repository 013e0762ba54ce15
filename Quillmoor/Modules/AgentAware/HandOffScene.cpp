/*
 * Draws one frame of the menu hand-off from a single loop position, which decides the menu, the
 * lit pip and the pointer, so equal times give equal frames.
 */
#include "Quillmoor/Modules/AgentAware/HandOffScene.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

using namespace SolidScene;

Canvas finishWorkHandOffCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double p = SceneKit::loop(time, 8, 0);
    const bool open = !time || p < 4.0 || p >= 7.4;
    // The lit pip moves on three times per unit of `p`: at 1.5, floor(4.5) is 4 and 4 % 3 picks
    // pip 1.
    const int pip = time ? static_cast<int>(std::floor(3 * p)) % 3 : 0;
    JobArt::glowStrip(c, 63, 9, 98, 54, 18);
    screen(c, 14, 94, 4, 60, 1);
    menuBar(c, 16, 92, 6, open ? 0 : 1);
    if (open) {
        menu(c, 52, 10, 92, {{16}, {0, true}, {18, false, true}, {10, false, true, false, false, pip}, {12}, {0, true}, {8}});
        for (int x = 53; x <= 90; ++x) c.set(x, 22, 4);
        // The pointer dips one row just before the menu closes at 4.0.
        const bool clicking = time && p >= 3.7 && p < 4.0;
        JobArt::drawPointer(c, 78, clicking ? 21 : 20);
    } else {
        JobArt::drawPointer(c, 80, 28);
    }
    return c;
}

std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time) { return pixels(0, finishWorkHandOffCanvas(time)); }
