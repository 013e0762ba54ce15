#pragma once
// Bag Check's walkthrough illustrations: a closed Mac warming up in a bag,
// and the warning waiting when the lid opens.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> bagCheckAwakeScene(std::optional<double> time);
std::vector<std::uint32_t> bagCheckOpenScene(std::optional<double> time);
