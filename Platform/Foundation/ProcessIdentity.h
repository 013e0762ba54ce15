#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Foundation {

// The start time of a running process; none when it is gone or a zombie.
// With the pid it tells the process from a later one that reuses the pid.
std::optional<std::uint64_t> processStartTime(std::int32_t pid);

// The kernel's command name of a running process: the first 15 bytes of
// the executable's file name. Readable by any process, also of a program
// that hides its executable link; none when it is gone or a zombie.
std::optional<std::string> processCommandName(std::int32_t pid);

// True while the very process (pid and start time) still runs.
bool isRunning(std::int32_t pid, std::uint64_t startTime);

}  // namespace Foundation
