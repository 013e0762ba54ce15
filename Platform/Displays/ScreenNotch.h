#pragma once

// The built-in panel's camera housing as the screen reports it: the top
// safe-area inset and the two auxiliary areas beside the housing. The
// simulated Mac's panel has none until `quillmoor-sim display notch` gives
// it one.

#include <optional>

namespace ScreenNotch {

struct Area {
    double x = 0, y = 0, width = 0, height = 0;  // y up from the screen's bottom
};

// What a screen of `width` x `height` points reports.
struct Insets {
    double safeAreaTopInset = 0;
    std::optional<Area> auxiliaryTopLeftArea;
    std::optional<Area> auxiliaryTopRightArea;
};

// The housing the simulated panel has.
struct Housing {
    double width = 0;
    double height = 0;
    bool sideAreas = true;  // whether the screen reports the areas beside it
    bool operator==(const Housing&) const = default;
};

// The built-in screen's insets; no inset when it has no housing, or when
// "screens.safeArea" is injected (the screen answers none).
Insets builtInInsets(double width, double height);

std::optional<Housing> housing();
void setHousing(std::optional<Housing> housing);

// Makes the section known to the simulated Mac (status line).
void registerWithSimulatedMac();

}  // namespace ScreenNotch
