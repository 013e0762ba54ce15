#pragma once

// How much slower than a plain build the programs under test run. An
// instrumented build (AddressSanitizer, ThreadSanitizer) stretches every
// real-time step a test takes, so timed tests multiply their waits by one
// factor: QUILLMOOR_TEST_PACE when set (scripts/sanitize sets it), else 4 in
// an instrumented build and 1 in a plain one.

#include <chrono>
#include <cstdlib>

#include "Platform/Foundation/Instrumented.h"

namespace TestPace {

inline constexpr bool instrumented =
#ifdef QUILLMOOR_INSTRUMENTED_BUILD
    true;
#else
    false;
#endif

inline int factor() {
    static const int pace = [] {
        if (const char* text = std::getenv("QUILLMOOR_TEST_PACE")) {
            const int value = std::atoi(text);
            if (value >= 1 && value <= 100) return value;
        }
        return instrumented ? 4 : 1;
    }();
    return pace;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> paced(std::chrono::duration<Rep, Period> span) {
    return span * factor();
}

}  // namespace TestPace
