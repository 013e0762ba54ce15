#pragma once
// The status menu with the Finish Work row being chosen, 108 × 72 cells, an
// 8 s loop: the first walkthrough page of Finish Work and of Finish Jobs. No
// time is the still frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

SolidScene::Canvas finishWorkHandOffCanvas(std::optional<double> time);
std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time);
