#pragma once
// Finish Work's walkthrough illustrations, 108 × 72 cells: the status menu
// with the Finish Work row being chosen (an 8 s loop; also Finish Jobs'
// first page), and three jobs finishing one after another before the Mac
// sleeps (8.75 s). No time is the still frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

SolidScene::Canvas finishWorkHandOffCanvas(std::optional<double> time);
SolidScene::Canvas finishWorkSleepCanvas(std::optional<double> time);

std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time);
std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time);
