#pragma once

namespace Quill {

// Runs the design system's frame timers (tickers, stepped values) as
// main-queue timers on the clock facade and reads frame time from its awake
// clock, so they follow the simulated Mac and the tests' virtual clock. The
// application calls it once at start-up, after binding the main queue.
void usePlatformFrameClock();

}  // namespace Quill
