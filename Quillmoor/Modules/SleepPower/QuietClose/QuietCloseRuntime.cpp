#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseRuntime.h"

namespace {
// Past the end of the close's sound, so that its tail is not cut.
constexpr double breathAfterSound = 0.1;
}  // namespace

void QuietCloseRuntime::lidEdgeStep(LidEdgeStep& step) {
    if (step.phase != LidEdgeStep::Phase::closing) return;
    controller_.lidClosed(step.armed, step.soundPlaysFor ? breathAfterSound + *step.soundPlaysFor : 0);
}
