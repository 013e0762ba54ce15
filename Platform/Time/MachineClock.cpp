/*
 * Converts continuous nanoseconds to seconds, from the simulated machine's clocks or else the
 * installed clock.
 */
#include "Platform/Time/MachineClock.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Time/Clock.h"

namespace Time {

double machineContinuousSeconds() {
    if (auto clocks = Sim::currentClocks()) return double(clocks->continuousNs) / 1e9;
    return double(continuousNanos()) / 1e9;
}

}  // namespace Time
