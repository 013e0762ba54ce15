#pragma once

// Where Sleep When Idle's readings come from: the operating system's
// cumulative counters (network bytes of the counted interfaces, block-storage
// bytes, processor ticks) and whether the default output device runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdlePolicy.h"

// A running byte total over all interfaces that survives the 32-bit wrap of
// each interface's counters. Keys are the interface name and " in" or " out".
struct InterfaceByteTotal {
    std::uint64_t total = 0;
    std::map<std::string, std::uint32_t> last;
    bool operator==(const InterfaceByteTotal&) const = default;

    std::uint64_t update(const std::map<std::string, std::uint32_t>& counters);
};

class IdleSystemProbe {
public:
    IdleSystemProbe();

    // Busy and total ticks; nothing when the reading fails.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> cpuTicks();
    // The running total; nothing when the interface list cannot be read.
    std::optional<std::uint64_t> networkBytes();
    // Bytes read and written by every block-storage driver; nothing when they cannot be listed.
    std::optional<std::uint64_t> diskBytes();
    // All three, in that order.
    IdleCounters counters();

    InterfaceByteTotal network;
    std::uint32_t host = 0;
};

// The default output device runs (something plays on it or holds it open).
bool outputDeviceRunning();

// The monotonic clock that keeps counting while the Mac sleeps, in seconds.
double idleClockNow();
