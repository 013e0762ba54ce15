/*
 * Draws small stock pictures onto a SolidScene canvas and computes the offset for a picture
 * dropping into place. Shapes are layered by writing later cells over earlier ones, and bounds
 * checks are left to Canvas::set.
 */
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include "Quillmoor/ModuleFramework/Art/ModuleTones.h"

#include <algorithm>
#include <cmath>

namespace SceneKit {

// Smoothstep on a clamped time, so times outside the 0.6 s hold at 10 or 0. At 0.15 s after start,
// s is 0.25, the eased part 0.156, and the offset rounds to 8.
int dropOffset(double at, double start) {
    const double s = std::clamp((at - start) / 0.6, 0.0, 1.0);
    return static_cast<int>(std::round((1 - s * s * (3 - 2 * s)) * 10));
}

// Both corners are inclusive; reversed corners draw nothing.
void box(SolidScene::Canvas& c, int x0, int y0, int x1, int y1, float level) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
    }
}

void stampArt(SolidScene::Canvas& c, const PixelGlyph& art, int x, int y, int dim) {
    const auto& levels = ModuleArt::toneLevels();
    for (int r = 0; r < art.height(); ++r) {
        const auto& row = art.rows()[static_cast<size_t>(r)];
        for (int k = 0; k < static_cast<int>(row.size()); ++k) {
            auto it = levels.find(std::string(1, row[static_cast<size_t>(k)]));
            // The floor of 1 keeps a strongly dimmed cell drawn, since 0 would mean empty.
            if (it != levels.end()) c.set(x + k, y + r, std::max(it->second - dim, 1.0f));
        }
    }
}

void pointer(SolidScene::Canvas& c, int x, int y) {
    SolidScene::stamp(c, {"#....", "##...", "#w#..", "#ww#.", "#www#", "#w##.", "##.#."}, x, y, {{'#', 8}, {'w', 6}});
}

void moon(SolidScene::Canvas& c, double cx, double cy, float level) {
    for (int y = static_cast<int>(cy) - 7; y <= cy + 7; ++y) {
        for (int x = static_cast<int>(cx) - 7; x <= cx + 7; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double cut = std::hypot(x + 0.5 - (cx + 3), y + 0.5 - (cy - 2));
            // The second circle, shifted 3 right and 2 up, cuts away the disc's upper right and
            // leaves the crescent.
            if (d <= 6 && cut > 5) c.set(x, y, level);
        }
    }
    SolidScene::stamp(c, {".#.", "###", ".#."}, static_cast<int>(cx) + 9, static_cast<int>(cy) - 8, {{'#', level - 1}});
}

void padlock(SolidScene::Canvas& c, int x, int y, float level) {
    SolidScene::stamp(c,
                      {"..####..", ".#....#.", ".#....#.", ".#....#.", "########", "########", "###..###", "####.###",
                       "########", "########"},
                      x, y, {{'#', level}});
}

void banner(SolidScene::Canvas& c, int x, int y, int w, float light) {
    box(c, x, y, x + w - 1, y + 8, 3);
    box(c, x, y, x + w - 1, y, 4);
    box(c, x + 2, y + 2, x + 5, y + 5, light);
    // The min keeps this bar on narrow plates: for w = 20 it ends at x + 17, not x + 18.
    box(c, x + 8, y + 3, x + std::min(w - 3, 8 + w / 2), y + 3, 6);
    box(c, x + 8, y + 5, x + w - 4, y + 5, 4);
}

}  // namespace SceneKit
