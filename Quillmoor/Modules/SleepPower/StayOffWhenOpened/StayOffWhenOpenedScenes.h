#pragma once
// Stay Off When Opened's walkthrough pictures: a shut-down Mac that stays
// dark when its lid opens and when power arrives, and one that starts on
// the charger while Always On While Plugged In is on.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> stayOffLidOpensScene(std::optional<double> time);
std::vector<std::uint32_t> stayOffPluggedInScene(std::optional<double> time);
