/*
 * Reads the counters that IdleMeter turns into rates, so the values count up and mean little
 * alone. IdleSystemProbe::counters gathers the three readings, and one that fails leaves its
 * fields unset without spoiling the others. The network total is kept in the probe from call to
 * call, so the same probe has to serve a whole watch.
 */
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdleSystemProbe.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/Time/Clock.h"

// A key seen for the first time adds nothing and only sets its baseline. A counter going from
// 4294967290 to 10 adds 16; this holds while fewer than 2^32 bytes pass between two readings.
std::uint64_t InterfaceByteTotal::update(const std::map<std::string, std::uint32_t>& counters) {
    for (const auto& [key, value] : counters) {
        const auto old = last.find(key);
        // The 32-bit difference absorbs a wrap between two readings.
        if (old != last.end()) total += std::uint32_t(value - old->second);
    }
    // Replaced whole, so an interface that goes away and returns starts from a new baseline
    // instead of adding a false jump.
    last = counters;
    return total;
}

IdleSystemProbe::IdleSystemProbe() : host(Host::mach_host_self()) {}

std::optional<std::pair<std::uint64_t, std::uint64_t>> IdleSystemProbe::cpuTicks() {
    std::uint32_t info[Host::HOST_CPU_LOAD_INFO_COUNT] = {};
    std::uint32_t count = Host::HOST_CPU_LOAD_INFO_COUNT;
    if (Host::host_statistics(host, Host::HOST_CPU_LOAD_INFO, info, &count) != Host::KERN_SUCCESS) return std::nullopt;
    // Widened before adding, so the sum of 32-bit ticks cannot overflow. User 50, system 30, nice
    // 0 and idle 120 give busy 80 and total 200.
    const std::uint64_t busy = std::uint64_t(info[Host::CPU_STATE_USER]) + info[Host::CPU_STATE_SYSTEM] + info[Host::CPU_STATE_NICE];
    return std::make_pair(busy, busy + info[Host::CPU_STATE_IDLE]);
}

std::optional<std::uint64_t> IdleSystemProbe::networkBytes() {
    std::vector<Host::ifaddrs> list;
    if (Host::getifaddrs(&list) != 0 || list.empty()) return std::nullopt;
    std::map<std::string, std::uint32_t> counters;
    for (const auto& entry : list) {
        if (!entry.family || *entry.family != Host::AF_LINK) continue;
        // One comparison asks for two things: the interface is up and it is not loopback.
        if ((entry.ifa_flags & (Host::IFF_UP | Host::IFF_LOOPBACK)) != Host::IFF_UP) continue;
        if (!entry.ifa_data) continue;
        counters[entry.ifa_name + " in"] = entry.ifa_data->ifi_ibytes;
        counters[entry.ifa_name + " out"] = entry.ifa_data->ifi_obytes;
    }
    return network.update(counters);
}

std::optional<std::uint64_t> IdleSystemProbe::diskBytes() {
    const auto drivers = Host::blockStorageDriverStatistics();
    if (!drivers) return std::nullopt;
    std::uint64_t sum = 0;
    auto count = [](const IOKit::CFValue& stats, const char* key) -> std::uint64_t {
        // A missing or non-unsigned value counts as zero, so one odd driver does not lose the sum.
        // If a driver disappears the sum can fall, and IdleMeter::update then gives no disk rate
        // for that window.
        if (!stats.contains(key) || !stats[key].is_number_unsigned()) return 0;
        return stats[key].get<std::uint64_t>();
    };
    for (const auto& stats : *drivers) {
        if (!stats || !stats->is_object()) continue;
        sum += count(*stats, "Bytes (Read)");
        sum += count(*stats, "Bytes (Write)");
    }
    return sum;
}

IdleCounters IdleSystemProbe::counters() {
    IdleCounters c;
    if (auto ticks = cpuTicks()) {
        c.cpuBusyTicks = ticks->first;
        c.cpuTotalTicks = ticks->second;
    }
    c.networkBytes = networkBytes();
    c.diskBytes = diskBytes();
    return c;
}

bool outputDeviceRunning() {
    using namespace CoreAudio;
    std::uint32_t device = 0;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0},
                                   &device) != noErr ||
        device == 0)
        return false;
    // Asks whether the device runs in any process, not just this one; a failed query counts as
    // silence.
    std::uint32_t running = 0;
    return AudioObjectGetPropertyData(device, {kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeGlobal, 0}, &running) ==
               noErr &&
           running != 0;
}

double idleClockNow() { return double(Time::continuousNanos()) / 1e9; }
