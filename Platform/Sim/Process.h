#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Sim {

// A process as the simulated kernel knows it. The start time (clock ticks
// after the host's boot, from /proc) tells a reused pid from its first owner.
struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t startTime = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

// The calling process (recomputed after fork).
ProcessIdentity currentProcess();

// The start time of a running process; none when it is gone or a zombie.
std::optional<uint64_t> processStartTime(int32_t pid);

// True while the very process (pid and start time) still runs.
bool isAlive(const ProcessIdentity& process);

// The name the system shows for a process: its executable's file name,
// else its command name, else "".
std::string processName(int32_t pid);

}  // namespace Sim
