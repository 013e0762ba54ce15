#pragma once
// Agent Screen's walkthrough illustrations: the closed-lid screen kept on
// but black while a pointer works, the lock when the display turns off, and
// the display going dark once the agents are done.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> agentScreenDarkScene(std::optional<double> time);
std::vector<std::uint32_t> agentScreenLockScene(std::optional<double> time);
std::vector<std::uint32_t> agentScreenDoneScene(std::optional<double> time);
