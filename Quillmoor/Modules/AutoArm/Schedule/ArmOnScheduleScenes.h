#pragma once
// Arm on a Schedule's walkthrough illustrations: an alarm clock whose minute
// hand goes round as the hours start and the Mac arms, then as they end and
// the Mac sleeps. A missing time is the still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ArmOnScheduleIllustration {

// 1, 2, 3 over the first three quarters of `period`, 0 after and when still.
int handStage(double t, bool still, double period);
// `length` cells next to (x, y): up for stage 0, then right, down, left.
void drawHand(SolidScene::Canvas& c, int x, int y, int stage, int length, float level);

TriggerArt::Frame startFrame(std::optional<double> time);
TriggerArt::Frame endFrame(std::optional<double> time);
std::vector<std::uint32_t> startPage(std::optional<double> time);
std::vector<std::uint32_t> endPage(std::optional<double> time);

}  // namespace ArmOnScheduleIllustration
