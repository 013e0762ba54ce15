/*
 * Draws the three walkthrough pictures, each computed from the given time alone with nothing kept
 * between frames. Each scene folds the time into its loop, derives positions or brightness from
 * it, draws onto a canvas and converts that to pixels. Later shapes are drawn over earlier ones,
 * so the order of the calls matters.
 */
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;

std::vector<std::uint32_t> keepAwakeMenuScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    screen(c, 10, 98, 4, 62, 1);
    menuBar(c, 12, 96, 6, 0);
    // The pointer dips four cells and back over 8 s, sways a cell over 4 s.
    const double t = SceneKit::loop(time, 8, 0);
    const double down = time ? 2 - 2 * std::cos(t / 8 * 2 * std::numbers::pi) : 0;
    const double side = time ? std::sin(t / 4 * 2 * std::numbers::pi) : 0;
    // The pointer is past halfway from 2 s to 6 s of the loop, and at 4 s it is a full four cells
    // down. The flag moves from the submenu's first row to its second for that time, so exactly
    // one of them carries it.
    const bool low = down > 2;
    menu(c, 58, 10, 80, {{12}, {14, false, true, false, true}, {0, true}, {10}, {9}});
    menu(c, 80, 14, 96, {{8, false, !low, true}, {9, false, low}, {7}});
    SceneKit::pointer(c, 70 + SolidScene::round(side), 19 + SolidScene::round(down));
    return pixels(0, c);
}

std::vector<std::uint32_t> keepAwakeScreenScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 5.25, 3.0);
    int dim = 0;
    // Dimming goes 1, 2, 3 at 1.4, 1.55 and 1.7 s, then back through 2 and 1 to 0 at 4.6, 4.75 and
    // 4.9 s. The right screen's value follows as 6 - 2 * dim, so 6, 4, 2, 0.
    if (t >= 1.4 && t < 4.6) dim = t < 1.55 ? 1 : t < 1.7 ? 2 : 3;
    else if (t >= 4.6 && t < 4.9) dim = t < 4.75 ? 2 : 1;
    screen(c, 8, 50, 12, 52, 6);
    Canvas right(SceneKit::width, SceneKit::height);
    screen(right, 60, 102, 12, 52, static_cast<float>(6 - 2 * dim));
    for (size_t i = 0; i < c.cells.size(); ++i) {
        // Only cells above 0 are copied, so the right canvas's empty area does not wipe out the
        // left display.
        if (right.cells[i] > 0) c.cells[i] = right.cells[i];
    }
    // The left display shows a steady window.
    SceneKit::box(c, 14, 18, 44, 20, 7);
    SceneKit::box(c, 14, 22, 38, 23, 4);
    return pixels(0, c);
}

std::vector<std::uint32_t> keepAwakeLidScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 5.25, 1.2);
    laptop(c, 22, 86, 58, 20);
    // The rise runs from 0.4 s to 1.0 s and takes the moon's second coordinate from 38 to 28. At
    // 0.7 s it is half done, at 33. Without a time the moon is at its final place.
    const double rise = time ? std::clamp((t - 0.4) / 0.6, 0.0, 1.0) : 1.0;
    SceneKit::moon(c, 54, 28 - 10 * rise + 10, 7);
    int dim = 0;
    if (time) {
        // The level falls from 8 to 0 over the first 0.35 s and climbs again over the last 0.4 s,
        // which hides the jump where the loop restarts. Rounding up keeps a partial step visible:
        // at 0.1 s, 5.7 becomes 6.
        if (t < 0.35) dim = static_cast<int>(std::ceil((0.35 - t) / 0.35 * 8));
        else if (t > 5.25 - 0.4) dim = static_cast<int>(std::ceil((t - (5.25 - 0.4)) / 0.4 * 8));
    }
    return pixels(std::min(dim, 8), c);
}
