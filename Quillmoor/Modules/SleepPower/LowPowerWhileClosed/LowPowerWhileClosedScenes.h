#pragma once
// Low Power While Closed's walkthrough illustrations: a closed Mac whose
// battery turns to Low Power Mode, and the open lid bringing it back.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> lowPowerClosedScene(std::optional<double> time);
std::vector<std::uint32_t> lowPowerOpenScene(std::optional<double> time);
