#pragma once
// Pieces of the hand-off illustrations that several modules draw: the job
// badge (working pips or a check mark), the crescent moon of a Mac gone to
// sleep, the breathing glow under a laptop and the mouse pointer.

#include <optional>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace JobArt {

// A 14 × 10 card with its top-left cell at (x, y). Done: a check mark;
// otherwise three pips, the one at `pipStep` lit (-1 lights none).
void drawCheckBadge(SolidScene::Canvas& c, int x, int y, bool done, int pipStep);

// The check mark of badges and app tiles, '#' cells.
const std::vector<std::string>& checkMark();

// A crescent of radius 8 centred at (cx, cy), its left rim lit, with a
// five-cell star at (cx + 13, cy - 7) and a speck at (cx + 10, cy + 3).
void drawCrescentMoon(SolidScene::Canvas& c, double cx, double cy);

// A glow strip on `row` from `left` to `right`: level 2 within `halfWidth`
// of `centre`, level 1 elsewhere; a cell is only ever raised.
void glowStrip(SolidScene::Canvas& c, int row, int left, int right, double centre, double halfWidth);

// The breathing of the glow strips, 0.9 … 1.5 over 1.75 s.
double pulse(double t);

// The mouse pointer with its top-left cell at (x, y).
void drawPointer(SolidScene::Canvas& c, int x, int y);

// Raises the cell to `level` when it is lower.
void raise(SolidScene::Canvas& c, int x, int y, float level);

}  // namespace JobArt
