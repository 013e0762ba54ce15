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

// What the clocks are computed from, besides the host's own clocks. The
// machine sends it with every jump of its clocks, so a reader that caches it
// follows the jump without reading the machine.
struct ClockBasis {
    int64_t bootMonotonicNs = 0;
    int64_t offsetNs = 0;
    int64_t asleepTotalNs = 0;
    std::optional<int64_t> sleepStartedNs;
    bool asleep = false;
    double wallOffsetSeconds = 0;
    bool operator==(const ClockBasis&) const = default;
};

ClockBasis clockBasis(const MachineState& state);
Json toJson(const ClockBasis& basis);
// None when `j` is not a basis as toJson writes it.
std::optional<ClockBasis> clockBasisFromJson(const Json& j);

ClockReading readClocks(const ClockBasis& basis);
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
