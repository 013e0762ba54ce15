#include "Quillmoor/Interface/Permissions/GuideAnimations.h"

#include <cmath>

double RepeatingAnimation::valueAt(double elapsed, double) const {
    if (!(cycle > 0)) return from;
    const double passes = std::max(elapsed, 0.0) / cycle;
    double t = passes - std::floor(passes);
    if (reverses && (static_cast<long long>(std::floor(passes)) % 2) == 1) t = 1 - t;
    if (easesInOut) t = t * t * (3 - 2 * t);
    return from + (to - from) * t;
}
