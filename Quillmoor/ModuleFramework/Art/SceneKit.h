#pragma once
// Small helpers the module illustrations share on top of SolidScene: looping
// time, filled boxes, stamped module art and a few stock glyphs.

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <algorithm>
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

// The dimming of a looping frame: it fades in over the first 0.35 s and out
// over the last 0.4 s of the loop in 8 steps; a still frame is not dimmed.
inline int loopFade(std::optional<double> time, double period) {
    if (!time) return 0;
    const double t = loop(time, period, 0);
    const double f = std::min((period - t) / 0.4, t / 0.35);
    return f > 1 ? 0 : static_cast<int>(std::ceil((1 - std::max(f, 0.0)) * 8));
}

// How far a picture that drops into place is still above it at `at`: 10
// cells until `start`, easing to 0 over 0.6 s.
int dropOffset(double at, double start);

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
