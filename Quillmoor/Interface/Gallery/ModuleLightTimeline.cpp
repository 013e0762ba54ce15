/*
 * Turns an elapsed time into the sprite step, scale and sweep of a light animation, keeping no
 * state between calls. The sprite moves in whole steps while scale and sweep are continuous.
 */
#include "Quillmoor/Interface/Gallery/ModuleLightTimeline.h"

#include "QuillmoorTokens/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
double easeOut(double x) { return QuillCurve::easeOut().value(std::clamp(x, 0.0, 1.0)); }
double easeInSoft(double x) { return QuillCurve::easeInSoft().value(std::clamp(x, 0.0, 1.0)); }
}  // namespace

double ModuleLightTimeline::turnOnScale(double t) {
    if (t <= 0) return 1;
    if (t < 0.08) return 1 - 0.008 * easeOut(t / 0.08);
    const double u = t - 0.08;
    double scale = 0.992 + 0.008 * easeOut(u / 0.12);
    // The half sine is zero at both ends of its 0.36 s, so the bump joins and leaves the curve
    // without a jump.
    if (u < 0.36) scale += std::max(0.0, std::sin(u * std::numbers::pi / 0.36) * 0.04 * (1 - 0.15 * QuillSpring::pop.value(u)));
    return scale;
}

ModuleLightTimeline::Sample ModuleLightTimeline::sample(double t) const {
    // The small addend keeps a time rounded just below a step boundary from showing the previous
    // step.
    const int f = static_cast<int>(std::floor(15 * t + 0.000001));
    Sample s;
    switch (kind.which) {
    case Kind::Case::turnOn:
        s.light = ModuleSpriteLight::turnOn(std::min(std::max(f, 0), 7), kind.access);
        s.drop = f < 1;
        s.scale = turnOnScale(t);
        s.sweep = easeOut((t - 0.08) / 0.35);
        s.edge = s.sweep > 0 && s.sweep < 1;
        break;
    case Kind::Case::allow:
        // Starts at step 1 rather than 0, and without a drop or pop.
        s.light = ModuleSpriteLight::turnOn(std::min(std::max(f, 0) + 1, 7), false);
        s.sweep = easeOut(t / 0.35);
        s.edge = s.sweep > 0 && s.sweep < 1;
        break;
    case Kind::Case::turnOff:
        s.light = ModuleSpriteLight::turnOff(std::min(std::max(f, 0), 4));
        s.sweep = 1 - easeInSoft(t / (4.0 / 15.0));
        s.edge = false;
        break;
    }
    return s;
}
