#pragma once
// Drawing pieces the automatic-arming illustrations share on top of
// SolidScene: the fade at the ends of a loop, the lit line under a scene, the
// crescent moon of a sleeping Mac, the drop-in easing and the cable into a
// display. A frame keeps its canvas and dim apart so tests can read cells.

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace TriggerArt {

inline constexpr int width = 108;
inline constexpr int height = 72;

struct Frame {
    SolidScene::Canvas canvas{width, height};
    int dim = 0;
};

// Seconds into a loop of `period`; never negative.
double loopTime(double t, double period);
// The fade-in over the first 0.35 s and fade-out over the last 0.4 s.
int loopDim(double u, double period);
// 10 until `start`, easing to 0 over 0.6 s (smoothstep), rounded half away.
int dropOffset(double t, double start);
// Row `row`, columns x0 … x1: level 2 where |x + 0.5 − centre| < half, else 1;
// cells are only raised.
void band(SolidScene::Canvas& c, int row, int x0, int x1, double centre, double half);
// The glow under an object from `left` to `right`: columns left − margin + 1
// … right + margin − 2, its bright middle widening with the intensity (1 none,
// 2.5 and above the whole line).
void glow(SolidScene::Canvas& c, int left, int right, int row, int margin, double intensity);
// The crescent and its two stars, centred on (38, y).
void moon(SolidScene::Canvas& c, int y);
// A block with corners cut by r: a corner cell is kept while dx + dy <= r.
void roundedBlock(SolidScene::Canvas& c, int x, int y, int w, int h, int r, float level);
void hline(SolidScene::Canvas& c, int x0, int x1, int y, float level);
// The cable from the charger up into a display's side, with its plug.
void screenCable(SolidScene::Canvas& c);
// The charging cable into the laptop, with its plug, no pulses.
void laptopCable(SolidScene::Canvas& c);

std::vector<std::uint32_t> pixels(const Frame& frame);

}  // namespace TriggerArt
