#pragma once
// Small helpers the module illustrations share on top of SolidScene: looping
// time, filled boxes, stamped module art and a few stock glyphs.

#include "Quillmoor/Gallery/Art/SolidScene.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <cmath>
#include <optional>

namespace SceneKit {

inline constexpr int width = 108;
inline constexpr int height = 72;

// Seconds into the current loop; a still frame (no time) is `stillAt`.
inline double loop(std::optional<double> time, double period, double stillAt) {
    if (!time) return stillAt;
    double t = std::fmod(*time, period);
    return t < 0 ? t + period : t;
}

void box(SolidScene::Canvas& c, int x0, int y0, int x1, int y1, float level);
// The art's tone letters at their levels, lowered by dim (never below 1).
void stampArt(SolidScene::Canvas& c, const PixelGlyph& art, int x, int y, int dim = 0);
// A mouse pointer with its tip at (x, y).
void pointer(SolidScene::Canvas& c, int x, int y);
// A crescent moon centred near (cx, cy), with a small star beside it.
void moon(SolidScene::Canvas& c, double cx, double cy, float level);
void padlock(SolidScene::Canvas& c, int x, int y, float level);
// A notification banner: a plate with a light and two text bars.
void banner(SolidScene::Canvas& c, int x, int y, int w, float light);

}  // namespace SceneKit
