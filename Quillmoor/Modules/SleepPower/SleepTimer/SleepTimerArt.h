#pragma once

// The Sleep Timer's two walkthrough pictures: the timer picked from the
// status menu, then the music fading out and the Mac going to sleep.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorTokens/PixelGlyph.h"

namespace SleepTimerArt {

// The card's picture: a crescent moon beside three bars getting shorter.
const PixelGlyph& icon();

constexpr double menuLoop = 7.0;
constexpr double fadeLoop = 7.5;

// The levels dimmed at `time` into a loop of `length` (0 for the still frame).
int loopDim(std::optional<double> time, double length);

// None: the still frame.
SolidScene::Canvas menuScene(std::optional<double> time);
SolidScene::Canvas fadeScene(std::optional<double> time);

std::vector<std::uint32_t> paintMenuScene(std::optional<double> time);
std::vector<std::uint32_t> paintFadeScene(std::optional<double> time);

}  // namespace SleepTimerArt
