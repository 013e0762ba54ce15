/*
 * Answers whether a pid still names the same live process and what its command is, with start
 * times and liveness from the Sim layer and the name from /proc.
 */
#include "Platform/Foundation/ProcessIdentity.h"

#include "Platform/Sim/Process.h"

#include <fstream>
#include <string>

namespace Foundation {

std::optional<std::uint64_t> processStartTime(std::int32_t pid) { return Sim::processStartTime(pid); }

std::optional<std::string> processCommandName(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // "<pid> (<command>) <state> ...": the command may hold spaces or ')'.
    const auto open = line.find('(');
    // No field after the command holds a ')', so the last one closes it: "42 (a) b) S 1" gives
    // state S and command "a) b".
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= line.size()) return std::nullopt;
    const char state = line[close + 2];
    if (state == 'Z' || state == 'X') return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

bool isRunning(std::int32_t pid, std::uint64_t startTime) { return Sim::isAlive({pid, startTime}); }

}  // namespace Foundation
