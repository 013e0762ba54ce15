#pragma once
// Finish Jobs' second walkthrough page, 108 × 72 cells on an 8.75 s loop:
// two app tiles download and finish, then the laptop sleeps under a moon.
// No time is the still frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

// A 14 × 12 app tile at (x, y): a check mark when finished, else a down
// arrow over a track of `progress` (0 … 5) lit steps.
void drawAppTile(SolidScene::Canvas& c, int x, int y, bool finished, int progress);

SolidScene::Canvas finishJobsCanvas(std::optional<double> time);
std::vector<std::uint32_t> finishJobsScene(std::optional<double> time);
