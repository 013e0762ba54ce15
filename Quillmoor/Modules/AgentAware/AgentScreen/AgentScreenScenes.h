#pragma once
// Agent Screen's walkthrough illustrations, 108 × 72 cells each: the closed
// Mac's display kept on but black while an agent clicks on it (a 7 s loop),
// the padlock snapping shut as the display turns off (5.25 s), and a laptop
// with agents' activity rising while its battery runs down (8.75 s). No time
// is the still frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

SolidScene::Canvas agentScreenDarkCanvas(std::optional<double> time);
SolidScene::Canvas agentScreenLockCanvas(std::optional<double> time);
SolidScene::Canvas agentScreenDoneCanvas(std::optional<double> time);

std::vector<std::uint32_t> agentScreenDarkScene(std::optional<double> time);
std::vector<std::uint32_t> agentScreenLockScene(std::optional<double> time);
std::vector<std::uint32_t> agentScreenDoneScene(std::optional<double> time);
