/*
 * Draws the three walkthrough pictures, each as a canvas function and a scene function that turns
 * the canvas into pixels. A given time is wrapped into the scene's loop and drives the motion;
 * without one, fixed values chosen in each drawing give the still frame. Drawing order matters
 * throughout, since later shapes overwrite or brighten earlier ones.
 */
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenScenes.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

using namespace SolidScene;

namespace {

// The strip's half-width from its breathing (still: 1.32).
int stripHalfWidth(std::optional<double> time, double t, int span) {
    // A pulse of 1.5 or more gives the full span. The still value gives 0.88 of it: 34 cells for a
    // span of 39, and 30 for a span of 34.
    const double p = time ? JobArt::pulse(t) : 1.32;
    return static_cast<int>(std::floor(std::min(p / 1.5, 1.0) * span + 0.5));
}

// Both corners are included, so columns 26 to 57 are 32 cells wide.
void fillRect(Canvas& c, int x0, int y0, int x1, int y1, float level) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
}

}  // namespace

Canvas agentScreenDarkCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    // The loop length of 7 returns in the click timing below, which fits three whole clicks into
    // it; change them together.
    const double t = SceneKit::loop(time, 7, 0);
    JobArt::glowStrip(c, 57, 15, 92, 54, stripHalfWidth(time, t, 39));
    screen(c, 20, 88, 8, 54, 0);
    // Two faint windows on the black display, text in the first.
    fillRect(c, 26, 14, 57, 35, 1);
    fillRect(c, 26, 14, 57, 15, 2);
    fillRect(c, 62, 20, 81, 43, 1);
    fillRect(c, 62, 20, 81, 21, 2);
    for (auto [row, length] : {std::pair{20, 20}, {24, 14}, {28, 18}}) fillRect(c, 29, row, 29 + length - 1, row, 2);
    // Three clicks per loop ring out from the pointer's tip.
    const double f = time ? t / 7 * 3 - std::floor(t / 7 * 3) : 0.55;
    // The first 0.3 of each click is quiet. The still frame's 0.55 gives r = 0.25, so rings of
    // radius 3, 6 and 9 at levels 4, 3 and 2.
    if (f > 0.3) {
        const double r = f - 0.3;
        const int a = static_cast<int>(std::floor(r * 6)) + 2;
        const int top = 4 - static_cast<int>(std::floor(r * 3));
        const int level = std::max(top, 2);
        std::vector<std::pair<int, int>> rings{{a, level}, {a + 3, level - 1}};
        // Once `top` falls to 2 the outer ring would have level 0 and cut black marks into the
        // window, so it is left out.
        if (top >= 3) rings.push_back({a + 6, level - 2});
        // The bounds clip the rings to the second window, so they do not spill onto the black
        // display.
        for (int y = 21; y <= 43; ++y) {
            for (int x = 62; x <= 81; ++x) {
                const double d = std::hypot(x + 0.5 - 70, y + 0.5 - 30);
                for (auto [radius, ringLevel] : rings)
                    if (std::fabs(d - radius) <= 0.5) c.set(x, y, static_cast<float>(ringLevel));
            }
        }
    }
    // Drawn last, so the rings do not cover the pointer.
    JobArt::drawPointer(c, 70, 30);
    return c;
}

Canvas agentScreenLockCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 5.25, 0);
    JobArt::glowStrip(c, 57, 15, 92, 54, 16);
    screen(c, 20, 88, 8, 54, 1);
    // The glow starts at 0.8 s, just as the shackle closes, and is full at 1.1 s.
    const double g = time ? std::clamp((t - 0.8) / 0.3, 0.0, 1.0) : 1.0;
    if (g > 0) {
        for (int y = 18; y <= 44; ++y) {
            for (int x = 39; x <= 69; ++x) {
                const double d = std::hypot((y + 0.5 - 31) / 12, (x + 0.5 - 54) / 14);
                // The limit on `d` is needed because this falloff reaches 0 at 1 and would rise
                // again beyond it.
                if (d < 1) JobArt::raise(c, x, y, static_cast<float>(1.9 * g * std::pow(1 - d * d * (3 - 2 * d), 1.3)));
            }
        }
    }
    // The shackle snaps shut between 0.6 and 0.8 s.
    const int s = !time ? 0 : t < 0.6 ? 3 : t < 0.7 ? 2 : t < 0.8 ? 1 : 0;
    // Closed, the four rows fill 26 to 29 and meet the body at row 30; fully open they sit three
    // rows higher.
    stamp(c, {"..####..", ".#....#.", ".#....#.", ".#....#."}, 50, 26 - s, {{'#', 5.0f}});
    for (int y = 30; y <= 41; ++y) {
        for (int x = 47; x <= 60; ++x) {
            const bool corner = (y == 30 || y == 41) && (x == 47 || x == 60);
            if (!corner) c.set(x, y, 4);
        }
    }
    fillRect(c, 48, 30, 59, 30, 5);
    fillRect(c, 53, 34, 54, 37, 1);
    return c;
}

Canvas agentScreenDoneCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 8.75, 0);
    JobArt::glowStrip(c, 60, 20, 87, 54, stripHalfWidth(time, t, 34));
    laptop(c, 22, 86, 56, 12);
    const double q = 12 * (time ? t / 8.75 * 3 - std::floor(t / 8.75 * 3) : 0.3);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 12; ++i) {
            const int x = 40 + 14 * k + static_cast<int>(std::floor(std::sin((q + i + 3 * k) * 0.55) * 1.4 + 0.5));
            // Each column fades upward, from 2.4 at row 41 to 0.2 at row 30.
            JobArt::raise(c, x, 41 - i, static_cast<float>((1 - i / 12.0) * 2.4));
        }
    }
    // The charge falls from 0.7 to 0.4 over one loop.
    battery(c, 42, 9, time ? 0.7 - 0.3 * t / 8.75 : 0.45, 4, 5);
    return c;
}

std::vector<std::uint32_t> agentScreenDarkScene(std::optional<double> time) { return pixels(0, agentScreenDarkCanvas(time)); }

std::vector<std::uint32_t> agentScreenLockScene(std::optional<double> time) {
    // The fade's 5.25 must equal the canvas's loop length, so that it falls where the closed
    // padlock jumps back to open.
    return pixels(SceneKit::loopFade(time, 5.25), agentScreenLockCanvas(time));
}

std::vector<std::uint32_t> agentScreenDoneScene(std::optional<double> time) { return pixels(0, agentScreenDoneCanvas(time)); }
