#pragma once
// Finish Work's second walkthrough picture, 108 × 72 cells: three jobs
// finishing one after another before the Mac sleeps (8.75 s); its first is
// the hand-off (Quillmoor/Modules/AgentAware/HandOffScene.h). No time is the still
// frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

SolidScene::Canvas finishWorkSleepCanvas(std::optional<double> time);

std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time);
