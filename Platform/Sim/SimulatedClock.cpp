#include "Platform/Sim/SimulatedClock.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/SimState.h"

#include <algorithm>

namespace Sim {

SimulatedClock::SimulatedClock() {
    // Make sure the machine exists, so the clocks have a boot to count from:
    // one found usable is not waited on; none yet is made under the lock.
    readTransact([](Transaction&) {});
    // The machine announces every jump of its clocks (time passed, a sleep
    // begun or ended, a reboot, the wall clock set), from whichever process
    // made it: only then do the cached clock fields go stale. Reading the
    // machine on every clock reading would make each animation frame and
    // timer wait on the machine's lock while other programs change it.
    // The message carries the clocks' new basis: taking it from there keeps
    // a storm of sleeps and wakes from sending every reading to the lock.
    wakeObserver_ = std::make_unique<KindObserver>(std::string(clockEventKind), Executor(), [this](const Event& e) {
        const auto basis = clockBasisFromJson(e.data.value("clocks", Json()));
        {
            std::lock_guard lock(mutex_);
            // A message older than the reading (or from a machine begun
            // afresh) says nothing certain: the next reading reads the machine.
            if (basis && cached_ && e.seq >= cachedBefore_) {
                cached_ = *basis;
                cachedBefore_ = e.seq + 1;
                ++generation_;
            } else {
                stale_.store(true, std::memory_order_release);
            }
        }
        notifyObservers();
    });
}

SimulatedClock::~SimulatedClock() { wakeObserver_.reset(); }

ClockReading SimulatedClock::read() const {
    uint64_t jumpsHere = 0;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        jumpsHere = clockJumpsRecordedHere();
        const bool stale = stale_.exchange(false, std::memory_order_acq_rel);
        if (cached_ && jumpsHere == jumpsSeen_ && !stale) return readClocks(*cached_);
        generation = generation_;
    }
    // Read afresh, not from a shared reading that may predate the jump, and
    // without the lock: the machine is written whole before a jump is
    // announced, and every other clock reading must not wait on this one.
    std::optional<MachineState> fresh;
    const bool read = readLatest([&](Transaction& tx) { fresh = tx.state; }) && fresh;
    std::lock_guard lock(mutex_);
    if (read) {
        // Another reading stored since began after this one, or covers more.
        if (generation_ == generation || !cached_ || fresh->nextEventSeq >= cachedBefore_) {
            cached_ = clockBasis(*fresh);
            // Messages of jumps before this reading come with lower numbers.
            cachedBefore_ = fresh->nextEventSeq;
            ++generation_;
        }
        jumpsSeen_ = std::max(jumpsSeen_, jumpsHere);
    } else if (!cached_) {
        // The machine gone (its directory removed) keeps the last reading's basis.
        cached_ = clockBasis(factoryState());
        ++generation_;
    }
    return readClocks(*cached_);
}

Time::Date SimulatedClock::now() const { return Time::Date::fromUnix(read().wallUnixSeconds); }

std::uint64_t SimulatedClock::awakeNanos() const { return static_cast<std::uint64_t>(read().awakeNs); }

std::uint64_t SimulatedClock::continuousNanos() const { return static_cast<std::uint64_t>(read().continuousNs); }

bool SimulatedClock::awakeRunsWithHost() const { return read().awakeRunning; }

std::shared_ptr<Time::Clock> installSimulatedClock() { return Time::setClock(std::make_shared<SimulatedClock>()); }

}  // namespace Sim
