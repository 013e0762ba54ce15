#include "Quillmoor/Arming/DurationText.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/Arming/Shared/Localized.h"

std::string durationText(double seconds) {
    const double clamped = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    const long minutes = std::lround(clamped / 60.0);
    if (minutes >= 60) {
        const long hours = minutes / 60;
        const long rest = minutes % 60;
        if (rest == 0) return localizedFormat("%d h", {hours});
        return localizedFormat("%d h %d min", {hours, rest});
    }
    return localizedFormat("%d min", {std::max(1L, minutes)});
}
