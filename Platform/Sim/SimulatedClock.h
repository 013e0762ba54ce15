#pragma once

// The clock facade backed by the simulated Mac: wall time and the
// continuous clock run through the simulated sleep, the awake clock stops
// in it, and all start over at a simulated reboot. Every process that uses
// the same state directory reads the same clocks.

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Events.h"
#include "Platform/Time/Clock.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace Sim {

class SimulatedClock final : public Time::Clock {
public:
    // Reads the machine in the current state directory.
    SimulatedClock();
    ~SimulatedClock() override;

    Time::Date now() const override;
    std::uint64_t awakeNanos() const override;
    std::uint64_t continuousNanos() const override;

protected:
    bool awakeRunsWithHost() const override;

private:
    ClockReading read() const;

    mutable std::mutex mutex_;
    mutable std::optional<ClockBasis> cached_;
    mutable uint64_t cachedBefore_ = 0;  // the first message number the reading does not cover
    mutable uint64_t jumpsSeen_ = 0;
    mutable uint64_t generation_ = 0;  // counts the readings stored
    mutable std::atomic<bool> stale_{false};
    std::unique_ptr<KindObserver> wakeObserver_;
};

// Installs a SimulatedClock as the process's clock; returns the one it replaced.
std::shared_ptr<Time::Clock> installSimulatedClock();

}  // namespace Sim
