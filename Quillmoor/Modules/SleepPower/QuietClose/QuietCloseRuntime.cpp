#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseRuntime.h"

namespace {
// Past the end of the close's sound, so that its tail is not cut.
constexpr double breathAfterSound = 0.1;
}  // namespace

void QuietCloseRuntime::lidClosing(LidClosing& closing) {
    controller_.lidClosed(closing.armed, closing.soundPlaysFor ? breathAfterSound + *closing.soundPlaysFor : 0);
}
