#pragma once

// Pieces that the sleep and power modules' walkthrough pictures share: an
// empty canvas, the breathing glow under a laptop and the crescent moon with
// its two stars that says the Mac sleeps.

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

#include <optional>

namespace SleepPowerArt {

// 108 × 72 cells, every one empty (-1).
SolidScene::Canvas emptyCanvas();

// Raises `row` from `left` to `right`: level 2 where the cell's centre is
// closer than `halfWidth` to column `centre`, 1 elsewhere.
void glowRow(SolidScene::Canvas& c, int row, int left, int right, double centre, double halfWidth);

// The glow's half width at loop time `c`, out of `full` cells: it breathes
// with a period of 1.75 s while awake, and is small while asleep.
int breathingGlowWidth(int full, double c, bool asleep);

// A crescent moon centred at (cx, cy): a disc of radius 8 at level 5 with a
// brighter rim on its left half, hollowed by a disc 4 cells right and 3.04
// up; a five-cell star up and to the right, a one-cell star below it.
void crescentMoon(SolidScene::Canvas& c, double cx, double cy);

}  // namespace SleepPowerArt
