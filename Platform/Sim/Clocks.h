#pragma once

// The simulated Mac's clocks: wall time, the awake clock that stops while
// the Mac sleeps, and the continuous clock that runs through sleep. Both
// monotonic clocks start at the simulated boot.

#include "Platform/Sim/Machine.h"

#include <cstdint>
#include <optional>

namespace Sim {

struct ClockReading {
    double wallUnixSeconds = 0;
    int64_t awakeNs = 0;
    int64_t continuousNs = 0;
    bool awakeRunning = true;  // false while the Mac sleeps: the awake clock stands
};

ClockReading readClocks(const MachineState& state);

// How far the user set the wall clock away from the machine's own time
// (the "calendar" section); the monotonic clocks do not follow it.
double wallOffsetSeconds(const MachineState& state);

// How many jumps of the clocks this process has recorded so far: a reader
// that caches the clock fields refreshes when it changes, without waiting
// for the machine's message to come back.
uint64_t clockJumpsRecordedHere();

// The clocks now; none when the state directory cannot be used.
std::optional<ClockReading> currentClocks();

}  // namespace Sim
