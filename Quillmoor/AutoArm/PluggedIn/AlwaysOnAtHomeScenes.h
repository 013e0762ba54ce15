#pragma once
// Always On While Plugged In's walkthrough illustrations: the laptop on the
// charger with current flowing, and the cable pulled so the Mac sleeps.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> alwaysOnPluggedInScene(std::optional<double> time);
std::vector<std::uint32_t> alwaysOnUnplugScene(std::optional<double> time);
