#pragma once
// Arm on a Wi-Fi Network's walkthrough illustration: the Wi-Fi symbol lights
// up part by part on the screen, then the menu bar icon shows it's armed. A
// missing time is the still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

TriggerArt::Frame armOnWiFiJoinFrame(std::optional<double> time);
std::vector<std::uint32_t> armOnWiFiJoinScene(std::optional<double> time);
