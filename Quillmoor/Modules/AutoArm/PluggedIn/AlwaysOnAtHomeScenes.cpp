/*
 * Draws two pixel scenes, a laptop charging and a laptop losing and regaining its cable, as a
 * function of time alone. Each frame function folds the time into its own loop, derives glow and
 * current phase from that, and paints into a new frame. The scene functions turn those frames into
 * pixel values.
 */
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;
using TriggerArt::Frame;

namespace {

// Swings between 2.08 and 2.5 over 1.75 seconds. The loops of 5.25 and 8.75 seconds hold three and
// five whole swings, so the glow doesn't jump where a loop restarts.
double chargingGlow(double u) { return (0.65 + 0.35 * std::sin(2 * std::numbers::pi * u / 1.75)) * 0.6 + 1.9; }

double frac(double v) { return v - std::floor(v); }

struct UnplugInputs {
    bool charging = true;
    bool plugged = true;
    double glow = 2.32;
    double phase = 0.35;
    std::optional<int> moonOffset;
};

Frame unplugScene(const UnplugInputs& in) {
    Frame f;
    Canvas& c = f.canvas;
    TriggerArt::glow(c, 8, 72, 56, 3, in.charging ? in.glow : 1.25);
    if (in.moonOffset) TriggerArt::moon(c, 26 + *in.moonOffset);
    laptop(c, 8, 72, 52, 13);
    TriggerArt::hline(c, 62, 64, 53, in.charging ? 7 : 2);
    charger(c, in.plugged);
    if (in.plugged) {
        cable(c, in.phase);
    } else {
        polyline(c, {{86, 58}, {90, 58}, {92, 56}, {92, 46}}, 2);
        TriggerArt::hline(c, 81, 85, 57, 3);
        TriggerArt::hline(c, 81, 85, 58, 3);
        c.set(81, 57, 4);
        c.set(81, 58, 4);
        c.set(72, 54, 1);
    }
    return f;
}

}  // namespace

Frame alwaysOnPluggedInFrame(std::optional<double> time) {
    const double u = time ? TriggerArt::loopTime(*time, 5.25) : 0;
    const double phase = time ? frac(u / 5.25 * 3) : 0.35;
    const double r = time ? chargingGlow(u) : 2.32;
    Frame f;
    Canvas& c = f.canvas;
    TriggerArt::glow(c, 8, 72, 56, 3, r);
    laptop(c, 8, 72, 52, 13);
    TriggerArt::hline(c, 62, 64, 53, 7);
    charger(c, true);
    cable(c, phase);
    return f;
}

// Plugged in until 1.8, unplugged until 5.6, then plugged in again while the moon leaves until
// 6.2.
Frame alwaysOnUnplugFrame(std::optional<double> time) {
    if (!time) return unplugScene({.charging = false, .plugged = false, .moonOffset = 0});
    const double u = TriggerArt::loopTime(*time, 8.75);
    const double phase = frac(u / 8.75 * 3);
    if (u < 1.8 || u >= 6.2) return unplugScene({.glow = chargingGlow(u), .phase = phase});
    if (u < 5.6) {
        return unplugScene({.charging = false, .plugged = false, .moonOffset = TriggerArt::dropOffset(u, 2.0)});
    }
    // Subtracting from 10 runs the drop backwards, so the moon goes from row 26 back to row 36.
    return unplugScene({.glow = chargingGlow(u), .phase = phase, .moonOffset = 10 - TriggerArt::dropOffset(u, 5.6)});
}

std::vector<std::uint32_t> alwaysOnPluggedInScene(std::optional<double> time) {
    return TriggerArt::pixels(alwaysOnPluggedInFrame(time));
}

std::vector<std::uint32_t> alwaysOnUnplugScene(std::optional<double> time) {
    return TriggerArt::pixels(alwaysOnUnplugFrame(time));
}
