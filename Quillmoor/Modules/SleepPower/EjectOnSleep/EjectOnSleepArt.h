#pragma once

// Eject on Sleep's card icon and its two walkthrough pictures: the Mac falls
// asleep and the drive beside it dims to ejected; it wakes and the drive
// lights up again.

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <cstdint>
#include <optional>
#include <vector>

const PixelGlyph& ejectOnSleepIcon();

namespace EjectOnSleepArt {

constexpr double loopLength = 6.0;

enum class DriveLook { connected, changing, ejected };
void drawDrive(SolidScene::Canvas& c, DriveLook look);

// None: the still frame.
SolidScene::Canvas asleepScene(std::optional<double> time);
SolidScene::Canvas wakeScene(std::optional<double> time);

std::vector<std::uint32_t> paintAsleepScene(std::optional<double> time);
std::vector<std::uint32_t> paintWakeScene(std::optional<double> time);

}  // namespace EjectOnSleepArt
