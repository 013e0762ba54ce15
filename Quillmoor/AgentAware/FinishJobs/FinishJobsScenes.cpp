/*
 * Draws three windows whose bars fill in overlapping turns, then a laptop that changes once the
 * last bar is full.
 */
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsScenes.h"

#include "Quillmoor/Gallery/Art/SceneKit.h"

#include <algorithm>

using namespace SolidScene;

std::vector<std::uint32_t> finishJobsScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 8.75, 2.5);
    int finished = 0;
    for (int k = 0; k < 3; ++k) {
        const int x = 8 + 34 * k;
        // Window k starts at 0.6 + 1.5k and fills in 2.2 s, so the third runs from 3.6 to 5.8 and
        // is half full at 4.7.
        const double done = std::clamp((t - 0.6 - k * 1.5) / 2.2, 0.0, 1.0);
        finished += done >= 1;
        SceneKit::box(c, x, 10, x + 27, 36, 2);
        SceneKit::box(c, x, 10, x + 27, 12, 3);
        SceneKit::box(c, x + 3, 18, x + 24, 19, 4);
        SceneKit::box(c, x + 3, 28, x + 24, 31, 3);
        SceneKit::box(c, x + 4, 29, x + 4 + SolidScene::round(19 * done), 30, done >= 1 ? 7 : 5);
    }
    // The third bar is full at 5.8; waiting until 6.2 shows the finished row briefly.
    const bool asleep = finished == 3 && t > 6.2;
    laptop(c, 30, 78, 66, asleep ? 2 : 10);
    if (asleep) SceneKit::moon(c, 92, 50, 7);
    return pixels(asleep ? 1 : 0, c);
}
