/*
 * Derives the simulated clocks from the host's monotonic and system clocks plus a small set of
 * offsets. The machine state is first reduced to a `ClockBasis`, which can also travel as JSON and
 * be read back, and the arithmetic in `readClocks` works from that basis alone. A holder of a
 * basis can therefore compute the time without opening a transaction.
 */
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

ClockBasis clockBasis(const MachineState& s) {
    return {s.bootMonotonicNs, s.offsetNs, s.asleepTotalNs, s.sleepStartedNs, s.phase == PowerPhase::asleep, wallOffsetSeconds(s)};
}

Json toJson(const ClockBasis& b) {
    Json j = {{"bootMonotonicNs", b.bootMonotonicNs},
              {"offsetNs", b.offsetNs},
              {"asleepTotalNs", b.asleepTotalNs},
              {"asleep", b.asleep},
              {"wallOffset", b.wallOffsetSeconds}};
    // The key is left out when no sleep start is recorded, and the reader takes its absence as
    // none.
    if (b.sleepStartedNs) j["sleepStartedNs"] = *b.sleepStartedNs;
    return j;
}

std::optional<ClockBasis> clockBasisFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto integer = [&](const char* key) -> std::optional<int64_t> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int64_t>();
    };
    const auto boot = integer("bootMonotonicNs"), offset = integer("offsetNs"), asleepTotal = integer("asleepTotalNs");
    const auto asleep = j.find("asleep");
    const auto wallOffset = j.find("wallOffset");
    if (!boot || !offset || !asleepTotal || asleep == j.end() || !asleep->is_boolean() || wallOffset == j.end() ||
        !wallOffset->is_number())
        return std::nullopt;
    ClockBasis b{*boot, *offset, *asleepTotal, std::nullopt, asleep->get<bool>(), wallOffset->get<double>()};
    if (j.contains("sleepStartedNs")) {
        // A key that is present but not an integer rejects the whole basis instead of passing for
        // an absent one.
        b.sleepStartedNs = integer("sleepStartedNs");
        if (!b.sleepStartedNs) return std::nullopt;
    }
    return b;
}

ClockReading readClocks(const ClockBasis& b) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t monotonic = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + b.offsetNs;
    ClockReading r;
    using namespace std::chrono;
    r.wallUnixSeconds = duration<double>(system_clock::now().time_since_epoch()).count() + double(b.offsetNs) / 1e9 + b.wallOffsetSeconds;
    r.continuousNs = std::max<int64_t>(0, monotonic - b.bootMonotonicNs);
    int64_t asleep = b.asleepTotalNs;
    // `asleepTotalNs` does not yet hold the sleep in progress, so that is added here. With boot at
    // 0, 100 s on the clock, 20 s of earlier sleep and a sleep begun at 70 s, asleep is 20 + 30 =
    // 50 s and the awake clock stands at 50 s.
    if (b.asleep && b.sleepStartedNs) asleep += std::max<int64_t>(0, monotonic - *b.sleepStartedNs);
    r.awakeRunning = !b.asleep;
    r.awakeNs = std::max<int64_t>(0, r.continuousNs - asleep);
    return r;
}

ClockReading readClocks(const MachineState& s) { return readClocks(clockBasis(s)); }

std::optional<ClockReading> currentClocks() {
    std::optional<ClockReading> reading;
    readTransact([&](Transaction& tx) { reading = readClocks(tx.state); });
    return reading;
}

}  // namespace Sim
