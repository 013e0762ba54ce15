#pragma once
// Arm While an App Runs' walkthrough illustrations: an app opens and works
// while the Mac is armed; once it quits the Mac sleeps. A missing time is the
// still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ArmWhileAppRunsIllustration {

// A rounded app icon of size × size cells; above size 9 it has a play mark.
void drawAppIcon(SolidScene::Canvas& c, int x, int y, int size, bool lit);
// An app window (right and bottom exclusive) with its icon and progress bar.
void drawAppWindow(SolidScene::Canvas& c, int left, int top, int right, int bottom, double progress);

TriggerArt::Frame openFrame(std::optional<double> time);
TriggerArt::Frame quitFrame(std::optional<double> time);
std::vector<std::uint32_t> openPage(std::optional<double> time);
std::vector<std::uint32_t> quitPage(std::optional<double> time);

}  // namespace ArmWhileAppRunsIllustration
