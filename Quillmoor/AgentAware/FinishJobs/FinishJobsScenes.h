#pragma once
// Finish Jobs' second walkthrough illustration: app windows downloading,
// exporting and backing up finish in turn, then the Mac sleeps.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> finishJobsScene(std::optional<double> time);
