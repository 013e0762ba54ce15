#pragma once
// Sleep Until Reset's walkthrough illustrations: agents typing until they hit
// their limits and the Mac sleeping under a rising moon, then the clock
// turning to the reset and the Mac waking for an agent that types again.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

// Both loop every 8.75 seconds; no time gives the still frame.
std::vector<std::uint32_t> sleepUntilResetLimitScene(std::optional<double> time);
std::vector<std::uint32_t> sleepUntilResetWakeScene(std::optional<double> time);

// The scenes' canvases before conversion, and their dim, for tests.
struct SleepUntilResetFrame {
    SolidScene::Canvas canvas;
    int dim = 0;
};
SleepUntilResetFrame sleepUntilResetLimitFrame(std::optional<double> time);
SleepUntilResetFrame sleepUntilResetWakeFrame(std::optional<double> time);
