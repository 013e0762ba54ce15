#pragma once
// Sleep Means Sleep's walkthrough pictures: the Mac asleep under the moon
// while the network knocks twice without waking it, and the settings panel
// where the module's switch goes off and the two battery wakes come back.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> sleepMeansSleepAsleepScene(std::optional<double> time);
std::vector<std::uint32_t> sleepMeansSleepBackScene(std::optional<double> time);
