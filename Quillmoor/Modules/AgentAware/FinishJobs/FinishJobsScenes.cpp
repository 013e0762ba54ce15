/*
 * Draws the looping scene in which two app tiles finish their jobs and the laptop then sleeps.
 * Within each 8.75 second loop the tiles finish at 1.6 and 3.0, and the moon replaces them from
 * 3.8. Without a time, a still picture is drawn instead.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

using namespace SolidScene;

namespace {

constexpr double period = 8.75;
constexpr double sleepsAt = 3.8;

// Gives whole steps from 0 to 5. With a finish of 1.6, phase 0.8 gives 2.5, rounded down to 2, and
// later phases stay at 5.
int tileProgress(double phase, double finish) {
    return std::clamp(static_cast<int>(std::floor(phase / finish * 5)), 0, 5);
}

}  // namespace

void drawAppTile(Canvas& c, int x, int y, bool finished, int progress) {
    for (int row = y; row <= y + 11; ++row) {
        for (int col = x; col <= x + 13; ++col) {
            const bool corner = (row == y || row == y + 11) && (col == x || col == x + 13);
            if (!corner) c.set(col, row, 3);
        }
    }
    for (int col = x + 1; col <= x + 12; ++col) c.set(col, y, 4);
    if (finished) {
        stamp(c, JobArt::checkMark(), x + 4, y + 3, {{'#', 7.0f}});
        return;
    }
    for (int row = y + 2; row <= y + 4; ++row) {
        c.set(x + 6, row, 6);
        c.set(x + 7, row, 6);
    }
    for (int col = x + 4; col <= x + 9; ++col) c.set(col, y + 5, 6);
    for (int col = x + 5; col <= x + 8; ++col) c.set(col, y + 6, 5);
    c.set(x + 6, y + 7, 5);
    c.set(x + 7, y + 7, 5);
    // The bar has ten columns, two for each step, so progress 3 fills x + 2 to x + 7.
    for (int col = x + 2; col <= x + 11; ++col) c.set(col, y + 9, col - (x + 2) < 2 * progress ? 6.0f : 2.0f);
}

Canvas finishJobsCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double phase = SceneKit::loop(time, period, 0);
    const bool asleep = time && phase >= sleepsAt;
    // While awake the value swings between 24 and 34 every 1.75 seconds. The still picture uses
    // 30, and sleep drops it to 6.
    const double h = !time  ? 30
                     : asleep ? 6
                              : std::round(34 * (0.6 + 0.4 * (0.65 + 0.35 * std::sin(2 * std::numbers::pi * phase / 1.75))));
    JobArt::glowStrip(c, 60, 20, 87, 54, h);
    if (!asleep) {
        if (time) {
            drawAppTile(c, 35, 20, phase >= 1.6, tileProgress(phase, 1.6));
            drawAppTile(c, 59, 20, phase >= 3.0, tileProgress(phase, 3.0));
        } else {
            drawAppTile(c, 35, 20, true, 5);
            drawAppTile(c, 59, 20, false, 3);
        }
    } else {
        JobArt::drawCrescentMoon(c, 52, 26 + SceneKit::dropOffset(phase, sleepsAt));
    }
    laptop(c, 22, 86, 56, 12);
    return c;
}

std::vector<std::uint32_t> finishJobsScene(std::optional<double> time) {
    // The fade takes the same period as the canvas, so both wrap at the same moment.
    return pixels(SceneKit::loopFade(time, period), finishJobsCanvas(time));
}
