#pragma once

// Lid-Close Sound's walkthrough picture: a closed Mac on a breathing glow,
// a note above it and sound waves leaving it once a second.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

// No time: the still picture (motion off).
SolidScene::Canvas lidCloseSoundCanvas(std::optional<double> time);
std::vector<std::uint32_t> paintLidCloseSoundScene(std::optional<double> time);
