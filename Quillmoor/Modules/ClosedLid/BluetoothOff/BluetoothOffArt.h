#pragma once

// Bluetooth Off While Closed's two walkthrough scenes (108 × 72 cells, a
// 6-second loop each): the closed Mac falls asleep and the Bluetooth rune
// dims; the lid opens and the rune lights again. No time gives the still
// frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace BluetoothOffArt {

SolidScene::Canvas sleepCanvas(std::optional<double> time);
SolidScene::Canvas lidOpenCanvas(std::optional<double> time);
// Levels taken off the whole frame: fading in over 0.35 s, out over the last 0.4 s.
int dimming(std::optional<double> time);
// Rows an element still has to fall: 10 easing to 0 over the 0.6 s after `start`.
int dropOffset(double time, double start);

std::vector<std::uint32_t> sleepScene(std::optional<double> time);
std::vector<std::uint32_t> lidOpenScene(std::optional<double> time);

}  // namespace BluetoothOffArt
