#include "Platform/Sim/Clocks.h"

#include <chrono>
#include <ctime>

namespace Sim {

double wallOffsetSeconds(const MachineState& s) {
    const Json* calendar = s.findSection("calendar");
    if (!calendar || !calendar->is_object()) return 0;
    const auto offset = calendar->find("wallOffset");
    return offset != calendar->end() && offset->is_number() ? offset->get<double>() : 0;
}

ClockReading readClocks(const MachineState& s) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t monotonic = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + s.offsetNs;
    ClockReading r;
    using namespace std::chrono;
    r.wallUnixSeconds = duration<double>(system_clock::now().time_since_epoch()).count() + double(s.offsetNs) / 1e9 + wallOffsetSeconds(s);
    r.continuousNs = std::max<int64_t>(0, monotonic - s.bootMonotonicNs);
    int64_t asleep = s.asleepTotalNs;
    if (s.phase == PowerPhase::asleep && s.sleepStartedNs) asleep += std::max<int64_t>(0, monotonic - *s.sleepStartedNs);
    r.awakeRunning = s.phase != PowerPhase::asleep;
    r.awakeNs = std::max<int64_t>(0, r.continuousNs - asleep);
    return r;
}

std::optional<ClockReading> currentClocks() {
    std::optional<ClockReading> reading;
    readTransact([&](Transaction& tx) { reading = readClocks(tx.state); });
    return reading;
}

}  // namespace Sim
