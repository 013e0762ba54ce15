#pragma once

// The endless animations of the permission panels: a value that swings
// between two ends and back (the bobbing arrow) and one that runs from one
// end to the other over and over (the marching outline).

#include "QuillmoorDesign/Layers/QuillLayer.h"

#include <memory>
#include <string>

class RepeatingAnimation final : public QuillAnimation {
public:
    RepeatingAnimation(std::string keyPath, double from, double to, double cycle, bool reverses, bool easesInOut)
        : QuillAnimation(std::move(keyPath)), from(from), to(to), cycle(cycle), reverses(reverses), easesInOut(easesInOut) {
        removedOnCompletion = false;
    }

    double from;
    double to;
    double cycle;  // seconds of one pass
    bool reverses;
    bool easesInOut;

    double duration() const override { return 1e12; }
    double valueAt(double elapsed, double modelValue) const override;
};
