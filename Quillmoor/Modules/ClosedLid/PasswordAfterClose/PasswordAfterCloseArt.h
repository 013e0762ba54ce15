#pragma once

// Password After Close's two walkthrough scenes (108 × 72 cells): the lid
// closes and the Touch ID key goes dark (a 6.4 s loop); the password unlocks
// the Mac and the key lights again (a 6.8 s loop). No time gives the still
// frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace PasswordAfterCloseArt {

SolidScene::Canvas closeCanvas(std::optional<double> time);
SolidScene::Canvas unlockCanvas(std::optional<double> time);
// The Touch ID key's level: `from` until `start`, then five even steps to `to` over 1.2 s.
float keyLevel(double time, double start, float from, float to);
// The password field's filled dots (of 20) at a time of the unlock loop.
int passwordDots(double time);
// Levels taken off the frame in a loop of `length` seconds: in over 0.35 s, out over the last 0.4 s.
int dimming(std::optional<double> time, double length);

std::vector<std::uint32_t> closeScene(std::optional<double> time);
std::vector<std::uint32_t> unlockScene(std::optional<double> time);

}  // namespace PasswordAfterCloseArt
