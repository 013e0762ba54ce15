#pragma once
// Bag Check's walkthrough illustrations: a laptop sticking out of a warm
// bag, and the warning that slides in when the lid opens. Both loop every
// 7 seconds; no time gives the still picture (motion off).

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

// Right and bottom exclusive.
void bagCheckDrawBag(SolidScene::Canvas& canvas, int left, int right, int top, int bottom);

SolidScene::Canvas bagCheckBagCanvas(std::optional<double> time);
SolidScene::Canvas bagCheckLidOpenCanvas(std::optional<double> time);
// The banner's offset to the right of its place; 0 once it is in.
int bagCheckBannerOffset(std::optional<double> time);

std::vector<std::uint32_t> bagCheckBagPage(std::optional<double> time);
std::vector<std::uint32_t> bagCheckLidOpenPage(std::optional<double> time);
