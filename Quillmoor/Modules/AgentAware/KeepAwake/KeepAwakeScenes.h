#pragma once
// Keep Awake's three walkthrough illustrations (108 × 72 cells): the status
// menu with its Keep Awake submenu, two displays of which one may sleep, and
// the lid closing under a moon. No time gives the still frame.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> keepAwakeMenuScene(std::optional<double> time);
std::vector<std::uint32_t> keepAwakeScreenScene(std::optional<double> time);
std::vector<std::uint32_t> keepAwakeLidScene(std::optional<double> time);
