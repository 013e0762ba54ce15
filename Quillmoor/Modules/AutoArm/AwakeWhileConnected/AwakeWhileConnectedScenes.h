#pragma once
// Awake While Connected's walkthrough pages: someone connects from a remote
// terminal and the Mac arms; the connection ends and the closed Mac sleeps.
// A missing time is the still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AwakeWhileConnectedIllustration {

// A 22 × 16 terminal window at (x, y) on a neck and a foot; connected, its
// pane shows a prompt, a cursor and two lines of text.
void drawRemoteTerminal(SolidScene::Canvas& c, int x, int y, bool connected);
// Three packets a third apart along the link, at offset 0 … 1.
void drawPackets(SolidScene::Canvas& c, const std::vector<SolidScene::Point>& link, double offset);

TriggerArt::Frame connectFrame(std::optional<double> time);
TriggerArt::Frame sleepFrame(std::optional<double> time);
std::vector<std::uint32_t> connectPage(std::optional<double> time);
std::vector<std::uint32_t> sleepPage(std::optional<double> time);

}  // namespace AwakeWhileConnectedIllustration
