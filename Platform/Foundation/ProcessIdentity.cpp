#include "Platform/Foundation/ProcessIdentity.h"

#include "Platform/Sim/Process.h"

namespace Foundation {

std::optional<std::uint64_t> processStartTime(std::int32_t pid) { return Sim::processStartTime(pid); }

bool isRunning(std::int32_t pid, std::uint64_t startTime) { return Sim::isAlive({pid, startTime}); }

}  // namespace Foundation
