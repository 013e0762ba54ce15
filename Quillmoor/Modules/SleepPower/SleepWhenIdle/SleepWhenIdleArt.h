#pragma once
// Sleep When Idle's two walkthrough pictures, 108 × 72 cells on an 8.75 s
// loop: a laptop with a badge of working dots and an hourglass that starts
// to run when the dots stop and jumps back when they start again; then the
// hourglass running out, the glow dimming and a moon dropping in. No time is
// the still frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace SleepWhenIdleArt {

constexpr double loopLength = 8.75;

// The hourglass with its left column at x and its bottom row at y; progress
// 0 … 1 is the share of the top sand that has run down, fade 0 … 1 the
// brightness of the sand.
void drawHourglass(SolidScene::Canvas& c, int x, int y, double progress, double fade);
// Page 1's progress at a loop time (none: the still frame).
double hourglassResetProgress(std::optional<double> loopTime);

SolidScene::Canvas workingCanvas(std::optional<double> time);
SolidScene::Canvas sleepingCanvas(std::optional<double> time);
std::vector<std::uint32_t> paintWorkingScene(std::optional<double> time);
std::vector<std::uint32_t> paintSleepingScene(std::optional<double> time);

}  // namespace SleepWhenIdleArt
