#pragma once
// Arm When a Drive Connects' walkthrough illustrations: a drive on the shelf
// connects and the Mac arms; ejecting it lets the Mac sleep. A missing time
// is the still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

// A drive box with chamfered corners, edges, seam, label and light.
void drawDrive(SolidScene::Canvas& c, int x, int y, int w, int h, bool lit);

TriggerArt::Frame driveConnectFrame(std::optional<double> time);
TriggerArt::Frame driveEjectFrame(std::optional<double> time);
std::vector<std::uint32_t> driveConnectScene(std::optional<double> time);
std::vector<std::uint32_t> driveEjectScene(std::optional<double> time);
