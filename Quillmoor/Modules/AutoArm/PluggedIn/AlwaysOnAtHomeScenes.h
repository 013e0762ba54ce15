#pragma once
// Always On While Plugged In's walkthrough illustrations: the laptop on the
// charger with current flowing, and the cable pulled so the Mac sleeps until
// it is plugged back in. A missing time is the still picture.

#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <cstdint>
#include <optional>
#include <vector>

TriggerArt::Frame alwaysOnPluggedInFrame(std::optional<double> time);
TriggerArt::Frame alwaysOnUnplugFrame(std::optional<double> time);
std::vector<std::uint32_t> alwaysOnPluggedInScene(std::optional<double> time);
std::vector<std::uint32_t> alwaysOnUnplugScene(std::optional<double> time);
