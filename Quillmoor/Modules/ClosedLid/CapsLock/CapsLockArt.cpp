// The two walkthrough pages of Caps Lock Arming: the key and the menu-bar
// icon blinking together, and the key staying lit while the laptop stays awake.

#include <algorithm>
#include <cmath>

#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Seven rows of five characters, sizes the drawing loop in capsLockDrawKey repeats as plain
// numbers.
const char* const arrowRows[] = {"..#..", ".#.#.", "#...#", ".#.#.", ".###.", ".....", ".###."};

using SolidScene::Canvas;

// Keeps the brighter of the old and new level.
void plotMax(Canvas& c, int x, int y, float level) { c.set(x, y, std::max(c.at(x, y), level)); }

}  // namespace

void capsLockDrawKey(SolidScene::Canvas& scene, int left, int top, int right, int bottom, bool lit, int arrowX, int arrowY) {
    const int ix = left + 3;
    const int iy = top + 3;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const bool corner = (x == left || x == right) && (y == top || y == bottom);
            // Corner pixels keep whatever was drawn before, which rounds the key.
            if (corner) continue;
            const bool edge = x == left || x == right || y == top || y == bottom;
            double level = edge ? 3 : 4;
            if (!edge && lit) {
                const double glow = std::exp(-std::hypot(x - ix, y - iy) / 3.2) * 1.1 + 4.0;
                // The glow adds 1.1 at the indicator and fades with distance; beyond about 8.4
                // pixels it adds less than 0.08 and the face stays at 4.
                if (glow > 4.08) level = glow;
            }
            scene.set(x, y, float(level));
        }
    }
    // Drawn after the face, which would otherwise cover it.
    SceneKit::box(scene, ix, iy, ix + 1, iy + 1, lit ? 7 : 3);
    if (lit) {
        scene.set(ix, iy, 8);
        scene.set(left + 1, top + 1, 8);
    }
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            if (arrowRows[r][c] == '#') scene.set(arrowX + c, arrowY + r, 3);
}

std::vector<std::uint32_t> capsLockSwitchPage(std::optional<double> time) {
    Canvas scene(SceneKit::width, SceneKit::height);
    const double t = time.value_or(0);
    // A cycle lasts 2.5 s, lit for the first 1.75 s: t = 1 gives 0.4 and is lit, t = 2 gives 0.8
    // and is dark. The still frame is lit.
    const bool lit = !time || (t * 0.4 - std::floor(t * 0.4)) < 0.7;
    SolidScene::menuBar(scene, 4, 104, 3, lit ? 1 : 2);
    // Six rows of keys below the menu bar.
    for (int row = 0; row < 6; ++row) {
        const int y = 12 + row * 8;
        // Odd rows start three pixels further right, which staggers the keys.
        for (int x = 4 + (row % 2) * 3; x + 6 <= 104; x += 9) SceneKit::box(scene, x, y, x + 6, y + 4, 3);
    }
    capsLockDrawKey(scene, 7, 28, 38, 44, lit, 27, 32);
    // The brighter middle runs from x = 27 to 80.
    for (int x = 3; x <= 104; ++x) plotMax(scene, x, 62, std::abs(x + 0.5 - 54) < 27 ? 2 : 1);
    return SolidScene::pixels(0, scene);
}

std::vector<std::uint32_t> capsLockStaysOnPage(std::optional<double> time) {
    Canvas scene(SceneKit::width, SceneKit::height);
    // 5.25 s is three full 1.75 s waves, so the loop restarts without a jump.
    const double t = std::fmod(time.value_or(0), 5.25);
    for (int y = 26; y <= 55; ++y)
        for (int x = 4; x <= 35; ++x)
            if ((35 - x) + (55 - y) >= 3) scene.set(x, y, 1);
    capsLockDrawKey(scene, 7, 30, 35, 48, true, 25, 35);
    for (int x = 7; x <= 35; ++x) scene.set(x, 50, std::abs(x - 21) <= 10 ? 2 : 1);
    // Swings between 0.72 and 1, so the half-width below goes from 22 to 31 pixels; the still
    // frame's 0.88 gives 27. At 31 the bright part fills the whole line.
    const double i = time ? ((std::sin(2 * t * pi / 1.75) * 0.35 + 0.65) * 0.6 + 0.9) / 1.5 : 1.32 / 1.5;
    const double h = std::lround(31 * std::clamp(i, 0.0, 1.0));
    for (int x = 42; x <= 103; ++x) plotMax(scene, x, 56, std::abs(x + 0.5 - 73) < h ? 2 : 1);
    SolidScene::laptop(scene, 44, 102, 52, 12);
    return SolidScene::pixels(0, scene);
}
