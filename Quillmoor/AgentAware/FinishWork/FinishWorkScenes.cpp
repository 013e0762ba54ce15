#include "Quillmoor/AgentAware/FinishWork/FinishWorkScenes.h"

#include "Quillmoor/Gallery/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

using namespace SolidScene;

std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 8, 3);
    screen(c, 10, 98, 4, 62, 1);
    menuBar(c, 12, 96, 6, 0);
    const bool chosen = t >= 2.2 && t < 6.5;
    const int pip = static_cast<int>(t * 2) % 3;
    menu(c, 50, 10, 92,
         {{16, false, false, true}, {0, true}, {14, false, false, false, false, pip}, {20, false, chosen}, {0, true}, {12}});
    SceneKit::pointer(c, 74, chosen ? 25 : 31 - static_cast<int>(std::min(t, 2.2) / 2.2 * 6));
    return pixels(0, c);
}

std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 8.75, 2.0);
    // Three agents' progress bars; each completes a little later.
    for (int k = 0; k < 3; ++k) {
        const int y = 14 + 10 * k;
        const double done = std::clamp((t - k * 1.4) / 2.6, 0.0, 1.0);
        SceneKit::box(c, 20, y, 70, y + 4, 2);
        SceneKit::box(c, 21, y + 1, 21 + SolidScene::round(48 * done), y + 3, done >= 1 ? 6 : 4);
        if (done >= 1) stamp(c, checkGlyph(), 74, y + 1, {{'#', 7}});
        disc(c, 14, y + 2.5, 2.2, done >= 1 ? 3 : 6);
    }
    const bool asleep = t > 6.4;
    laptop(c, 30, 78, 68, asleep ? 2 : 8);
    if (asleep) SceneKit::moon(c, 90, 20, 7);
    return pixels(asleep ? 1 : 0, c);
}
