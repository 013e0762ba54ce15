#pragma once

// Agent Light's walkthrough illustration: a closed laptop on its charger with
// the MagSafe plug's LED steady, then blinking, then calmer, in a 7.2 s loop.

#include <cstdint>
#include <optional>
#include <vector>

// The LED level at a time into the loop; no time is the still frame.
int agentLightSceneLevel(std::optional<double> time);
std::vector<std::uint32_t> agentLightScene(std::optional<double> time);
