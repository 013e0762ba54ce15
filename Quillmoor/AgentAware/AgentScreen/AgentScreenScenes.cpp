/*
 * Each scene takes the same route: a new canvas, a loop position t from the optional time, shapes
 * placed by t, then pixels() for the returned cells. No state is kept here between calls.
 */
#include "Quillmoor/AgentAware/AgentScreen/AgentScreenScenes.h"

#include "Quillmoor/Gallery/Art/SceneKit.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;

std::vector<std::uint32_t> agentScreenDarkScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 6, 0);
    screen(c, 14, 94, 6, 58, 1);
    // The agent's pointer wanders over the black display.
    const double a = t / 6 * 2 * std::numbers::pi;
    // The doubled angle in the sine turns the path into a figure eight around (50, 28); at t =
    // 1.5, a is pi/2 and the pointer crosses that centre.
    SceneKit::pointer(c, 50 + SolidScene::round(22 * std::cos(a)), 28 + SolidScene::round(12 * std::sin(2 * a)));
    return pixels(0, c);
}

std::vector<std::uint32_t> agentScreenLockScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 4, 2);
    screen(c, 14, 94, 6, 58, t < 1 ? 1 : 2);
    if (t >= 1) SceneKit::padlock(c, 50, 24, 7);
    return pixels(0, c);
}

std::vector<std::uint32_t> agentScreenDoneScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 6, 4);
    const bool working = t < 2.5;
    screen(c, 14, 94, 6, 58, working ? 1 : 0);
    // The lit dot steps three times a second: at t = 1.4, 4 % 3 picks the middle one.
    for (int k = 0; k < 3; ++k) disc(c, 40 + 14 * k, 32, 2.5, working && static_cast<int>(t * 3) % 3 == k ? 7 : 3);
    return pixels(working ? 0 : 1, c);
}
