#pragma once
// Finish Work's walkthrough illustrations: the status menu with the Finish
// Work row chosen (also Finish Jobs' first page), and the agents finishing
// one after another before the Mac sleeps.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> finishWorkHandOffScene(std::optional<double> time);
std::vector<std::uint32_t> finishWorkSleepScene(std::optional<double> time);
