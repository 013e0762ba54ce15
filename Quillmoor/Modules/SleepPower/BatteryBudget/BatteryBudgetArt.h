#pragma once

// Battery Budget's card icon and its walkthrough picture: a laptop closed
// beside a tall battery whose budget rows drain one by one until the Mac
// falls asleep under a crescent moon.

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <cstdint>
#include <optional>
#include <vector>

const PixelGlyph& batteryBudgetIcon();

namespace BatteryBudgetArt {

constexpr double loopLength = 8.75;

// Budget rows drained at loop time `c`: none before 0.9 s, then one every 0.8 s, five at most.
int rowsDrained(double c);
// None: the still frame.
SolidScene::Canvas scene(std::optional<double> time);

}  // namespace BatteryBudgetArt

std::vector<std::uint32_t> batteryBudgetIllustration(std::optional<double> time);
