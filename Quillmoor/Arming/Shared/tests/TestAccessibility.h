#pragma once

// The accessibility options a view test runs under, whatever the machine's
// own are: a fixture turns them all off at set-up and gives the machine's
// back at teardown; a test turns one option on (the others off).

#include <optional>

#include "QuillmoorTokens/QuillAccessibility.h"

namespace TestAccessibility {

inline void allOff() { QuillAccessibility::shared().setOverride(QuillAccessibility::Options{}); }
inline void machinesOwn() { QuillAccessibility::shared().setOverride(std::nullopt); }

inline void setReduceMotion(bool on) {
    QuillAccessibility::Options o;
    o.reduceMotion = on;
    QuillAccessibility::shared().setOverride(o);
}

inline void setIncreaseContrast(bool on) {
    QuillAccessibility::Options o;
    o.increaseContrast = on;
    QuillAccessibility::shared().setOverride(o);
}

}  // namespace TestAccessibility
