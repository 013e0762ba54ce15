#pragma once

// The cumulative activity counters of the simulated Mac, as the platform
// hands them out: the host's processor load ticks (host_statistics with
// HOST_CPU_LOAD_INFO), the interface list with link-level byte counters
// (getifaddrs, 32-bit counters that wrap) and the block-storage drivers'
// "Statistics" dictionaries.
//
// The counters move one step at every reading, by how busy the Mac is made
// (`quillmoor-sim activity busy|quiet`): busy network, disk or processor
// well above what counts as work, quiet well below. Each reading can fail
// on its own through the failure points "activity.cpu",
// "activity.interfaces" and "activity.drivers".

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/Control.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Host {

using IOKit::kern_return_t;
using IOKit::mach_port_t;

constexpr int HOST_CPU_LOAD_INFO = 3;
constexpr uint32_t HOST_CPU_LOAD_INFO_COUNT = 4;
constexpr int CPU_STATE_USER = 0, CPU_STATE_SYSTEM = 1, CPU_STATE_IDLE = 2, CPU_STATE_NICE = 3;
constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t KERN_FAILURE = 5;

mach_port_t mach_host_self();
// `info` holds `*count` (at least 4) unsigned ticks: user, system, idle, nice.
[[nodiscard]] kern_return_t host_statistics(mach_port_t host, int flavor, uint32_t* info, uint32_t* count);

constexpr int AF_INET = 2;
constexpr int AF_LINK = 18;
constexpr uint32_t IFF_UP = 0x1;
constexpr uint32_t IFF_LOOPBACK = 0x8;

struct if_data {
    uint32_t ifi_ibytes = 0;
    uint32_t ifi_obytes = 0;
};

struct ifaddrs {
    std::string ifa_name;
    uint32_t ifa_flags = 0;
    std::optional<int> family;          // the address's family; none: no address
    std::optional<if_data> ifa_data;    // link-level statistics of AF_LINK entries
};

// 0 and the list, or -1 when the list cannot be read.
[[nodiscard]] int getifaddrs(std::vector<ifaddrs>* list);

// The "Statistics" property of every IOBlockStorageDriver (none for a driver
// without it); nothing when the drivers cannot be listed.
std::optional<std::vector<std::optional<IOKit::CFValue>>> blockStorageDriverStatistics();

}  // namespace Host

namespace ActivitySim {

struct Interface {
    std::string name;
    bool up = true;
    bool loopback = false;
    uint32_t in = 0;
    uint32_t out = 0;
    bool operator==(const Interface&) const = default;
};

struct Driver {
    std::optional<uint64_t> read = 0;   // none: no "Bytes (Read)" entry
    std::optional<uint64_t> write = 0;  // none: no "Bytes (Write)" entry
    bool statistics = true;             // false: no "Statistics" property
    bool operator==(const Driver&) const = default;
};

struct State {
    bool busyNetwork = false;
    bool busyDisk = false;
    bool busyCPU = false;
    std::vector<Interface> interfaces;
    std::vector<Driver> drivers;
    uint32_t user = 0, system = 0, idle = 0, nice = 0;
    bool operator==(const State&) const = default;
};

State factoryState();
State snapshot();

using Sim::Control::Result;
// `what` is "network", "disk", "cpu" or "all".
Result setBusy(const std::string& what, bool busy);
// Adds or replaces the interface of that name.
Result setInterface(Interface interface);
Result removeInterface(const std::string& name);
Result setDrivers(std::vector<Driver> drivers);

void registerWithSimulatedMac();

}  // namespace ActivitySim
