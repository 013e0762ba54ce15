#include "Platform/Sim/SimulatedClock.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/SimState.h"

#include <sys/stat.h>

namespace Sim {

// The clock fields of machine.json, re-read when the file is replaced.
struct SimulatedClock::Parameters {
    ino_t inode = 0;
    timespec modified{};
    MachineState state;
};

SimulatedClock::SimulatedClock() : machineFile_(stateDirectory() / "machine.json") {
    // Make sure the machine exists, so the clocks have a boot to count from.
    transact([](Transaction&) {});
    // The machine announces every jump of its clocks (time passed, a sleep
    // begun or ended, a reboot), from whichever process made it.
    wakeObserver_ = std::make_unique<KindObserver>(std::string(clockEventKind), Executor(),
                                                   [this](const Event&) { notifyObservers(); });
}

SimulatedClock::~SimulatedClock() { wakeObserver_.reset(); }

ClockReading SimulatedClock::read() const {
    struct stat st {};
    std::lock_guard lock(mutex_);
    if (stat(machineFile_.c_str(), &st) != 0) {
        // The machine is gone (its directory removed): keep the last reading's basis.
        if (cached_) return readClocks(cached_->state);
        return readClocks(factoryState());
    }
    if (!cached_ || cached_->inode != st.st_ino || cached_->modified.tv_sec != st.st_mtim.tv_sec ||
        cached_->modified.tv_nsec != st.st_mtim.tv_nsec) {
        auto fresh = std::make_shared<Parameters>();
        fresh->inode = st.st_ino;
        fresh->modified = st.st_mtim;
        if (auto s = snapshot())
            fresh->state = std::move(*s);
        else if (cached_)
            fresh->state = cached_->state;
        cached_ = fresh;
    }
    return readClocks(cached_->state);
}

Time::Date SimulatedClock::now() const { return Time::Date::fromUnix(read().wallUnixSeconds); }

std::uint64_t SimulatedClock::awakeNanos() const { return static_cast<std::uint64_t>(read().awakeNs); }

std::uint64_t SimulatedClock::continuousNanos() const { return static_cast<std::uint64_t>(read().continuousNs); }

bool SimulatedClock::awakeRunsWithHost() const { return read().awakeRunning; }

std::shared_ptr<Time::Clock> installSimulatedClock() { return Time::setClock(std::make_shared<SimulatedClock>()); }

}  // namespace Sim
