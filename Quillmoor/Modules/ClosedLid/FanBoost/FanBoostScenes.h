#pragma once

// Fan Boost's two walkthrough illustrations: the closed laptop with its fan
// spinning up to full speed, and the lid opening with the fan settling.
// Both loop over 6.5 s.

#include <cstdint>
#include <optional>
#include <vector>

std::vector<std::uint32_t> fanBoostClosedScene(std::optional<double> time);
std::vector<std::uint32_t> fanBoostOpenScene(std::optional<double> time);

namespace FanBoostScene {

struct Fan {
    double angle = 0;  // radians, stepped to multiples of pi/24
    bool bright = false;
    int bars = 1;
    bool operator==(const Fan&) const = default;
};
// The fan and gauge of each page at a time into the loop; no time is the still frame.
Fan closedPage(std::optional<double> time);
Fan openPage(std::optional<double> time);
// Whether the second page's lid is open.
bool lidOpen(std::optional<double> time);

}  // namespace FanBoostScene
