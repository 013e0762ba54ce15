/*
 * Draws one frame of a 6.4-second loop from the time alone, layer over layer onto one canvas, and
 * can return it as pixels. Without a time it uses fixed values with all parts lit.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace SolidScene;
using TriggerArt::Frame;

namespace {

// The dot and three arcs around (40, 47); `lit` parts are bright.
void wifiSymbol(Canvas& c, int lit) {
    for (int y = 45; y <= 46; ++y) {
        for (int x = 39; x <= 40; ++x) c.set(x, y, lit >= 1 ? 7 : 2);
    }
    const double radii[] = {5.5, 9.5, 13.5};
    for (int k = 0; k < 3; ++k) {
        const double r = radii[k];
        for (int y = static_cast<int>(std::floor(47 - r - 2)); y <= 46; ++y) {
            for (int x = static_cast<int>(std::floor(40 - r - 2)); x <= static_cast<int>(std::floor(40 + r + 2)); ++x) {
                const double dx = x + 0.5 - 40, dy = y + 0.5 - 47;
                // Keeps pixel centres in the upward quarter around the centre and within 1 of the
                // radius, which makes an arc two pixels thick.
                if (dy >= 0 || std::fabs(dx) > -dy || std::fabs(std::hypot(dx, dy) - r) > 1.0) continue;
                c.set(x, y, lit >= k + 2 ? (dx < 0 ? 6.0f : 5.0f) : 2.0f);
            }
        }
    }
}

}  // namespace

Frame armOnWiFiJoinFrame(std::optional<double> time) {
    const bool still = !time;
    const double s = still ? 0 : TriggerArt::loopTime(*time, 6.4);
    Frame f;
    Canvas& c = f.canvas;
    int w = 30;
    if (!still) {
        // p runs from 0.72 to 1, so from 3 s on w swings between 24 and 34.
        const double p = ((std::sin(2 * std::numbers::pi * s / 1.75) * 0.35 + 0.65) * 0.6 + 0.9) / 1.5;
        w = s < 3.0 ? 6 : static_cast<int>(std::floor(std::min(p, 1.0) * 34 + 0.5));
    }
    TriggerArt::band(c, 55, 6, 73, 40, w);
    screen(c, 12, 68, 20, 52, 1);
    menuBar(c, 14, 66, 22, still || s >= 3.0 ? 1 : 2);
    // One more part each 0.4 s from 1 s on: at 2 s, floor(2.5) + 1 gives 3. The cap of 4 is the
    // dot and three arcs.
    const int lit = still ? 4 : s < 1.0 ? 0 : std::min(static_cast<int>(std::floor((s - 1.0) / 0.4)) + 1, 4);
    wifiSymbol(c, lit);
    charger(c, true);
    cable(c, still ? 0.35 : std::fmod(3 * s / 6.4, 1.0));
    f.dim = still ? 0 : TriggerArt::loopDim(s, 6.4);
    return f;
}

std::vector<std::uint32_t> armOnWiFiJoinScene(std::optional<double> time) {
    return TriggerArt::pixels(armOnWiFiJoinFrame(time));
}
