#include "Platform/Sim/SimulatedClock.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/SimState.h"

namespace Sim {

SimulatedClock::SimulatedClock() {
    // Make sure the machine exists, so the clocks have a boot to count from.
    transact([](Transaction&) {});
    // The machine announces every jump of its clocks (time passed, a sleep
    // begun or ended, a reboot, the wall clock set), from whichever process
    // made it: only then do the cached clock fields go stale. Reading the
    // machine on every clock reading would make each animation frame and
    // timer wait on the machine's lock while other programs change it.
    wakeObserver_ = std::make_unique<KindObserver>(std::string(clockEventKind), Executor(), [this](const Event&) {
        stale_.store(true, std::memory_order_release);
        notifyObservers();
    });
}

SimulatedClock::~SimulatedClock() { wakeObserver_.reset(); }

ClockReading SimulatedClock::read() const {
    std::lock_guard lock(mutex_);
    const uint64_t jumpsHere = clockJumpsRecordedHere();
    if (!cached_ || jumpsHere != jumpsSeen_ || stale_.exchange(false, std::memory_order_acq_rel)) {
        jumpsSeen_ = jumpsHere;
        // Read afresh, not from a shared reading that may predate the jump.
        // The machine gone (its directory removed) keeps the last reading's basis.
        std::optional<MachineState> fresh;
        if (transact([&](Transaction& tx) { fresh = tx.state; }) && fresh)
            cached_ = std::move(*fresh);
        else if (!cached_)
            cached_ = factoryState();
    }
    return readClocks(*cached_);
}

Time::Date SimulatedClock::now() const { return Time::Date::fromUnix(read().wallUnixSeconds); }

std::uint64_t SimulatedClock::awakeNanos() const { return static_cast<std::uint64_t>(read().awakeNs); }

std::uint64_t SimulatedClock::continuousNanos() const { return static_cast<std::uint64_t>(read().continuousNs); }

bool SimulatedClock::awakeRunsWithHost() const { return read().awakeRunning; }

std::shared_ptr<Time::Clock> installSimulatedClock() { return Time::setClock(std::make_shared<SimulatedClock>()); }

}  // namespace Sim
