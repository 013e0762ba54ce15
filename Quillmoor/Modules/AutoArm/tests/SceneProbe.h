#pragma once
// Reading the drawn illustrations back: cell levels, the menu bar's status
// icon and the crescent moon's row.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <algorithm>
#include <optional>

namespace SceneProbe {

inline float at(const TriggerArt::Frame& f, int x, int y) { return f.canvas.at(x, y); }

// 1 when the status icon of a menu bar from left to right at row y shows the
// armed look, 2 the unarmed one.
inline int iconState(const TriggerArt::Frame& f, int right, int y) {
    float brightest = 0;
    for (int x = right - 19; x <= right - 13; ++x) {
        for (int row = y; row <= y + 2; ++row) brightest = std::max(brightest, f.canvas.at(x, row));
    }
    return brightest >= 6 ? 1 : 2;
}

// The moon's centre row, read from its upper star (level 4 at column 51,
// seven rows above the centre); none when no moon is drawn.
inline std::optional<int> moonRow(const TriggerArt::Frame& f) {
    for (int y = 0; y < f.canvas.height; ++y) {
        if (f.canvas.at(51, y) == 4 && f.canvas.at(50, y) == 3 && f.canvas.at(52, y) == 3) return y + 7;
    }
    return std::nullopt;
}

}  // namespace SceneProbe
