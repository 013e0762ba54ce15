#pragma once

#include <cstdint>
#include <optional>

namespace Foundation {

// The start time of a running process; none when it is gone or a zombie.
// With the pid it tells the process from a later one that reuses the pid.
std::optional<std::uint64_t> processStartTime(std::int32_t pid);

// True while the very process (pid and start time) still runs.
bool isRunning(std::int32_t pid, std::uint64_t startTime);

}  // namespace Foundation
