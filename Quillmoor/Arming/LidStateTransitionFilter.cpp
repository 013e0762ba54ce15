/*
 * Tests for a missing reading before it looks at the value.
 */
#include "Quillmoor/Arming/LidStateTransitionFilter.h"

const char* lidStateText(std::optional<bool> closed) {
    if (!closed) return "unavailable";
    return *closed ? "closed" : "open";
}
