/*
 * Identifies processes through /proc, so that a pid and its start time together name one process
 * even after the pid is reused. The stat parser feeds the start-time lookup, and both the caller's
 * own identity and the liveness check go through that lookup, so they compare the same number.
 * Names take a separate route through the exe link and the comm file.
 */
#include "Platform/Sim/Process.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include <climits>

namespace Sim {

namespace {

struct StatFields {
    char state = '?';
    uint64_t startTime = 0;
};

std::optional<StatFields> readStat(int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    // The command name sits in parentheses and may hold spaces or ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    StatFields fields;
    rest >> fields.state;
    // Field 3 is the state; the start time is field 22.
    std::string skip;
    // Drops fields 4 to 21, eighteen words, so the next extraction lands on field 22. A line that
    // ends early fails the stream and yields nothing.
    for (int field = 4; field < 22; ++field) rest >> skip;
    rest >> fields.startTime;
    if (!rest) return std::nullopt;
    return fields;
}

}  // namespace

ProcessIdentity currentProcess() {
    // One copy per thread needs no lock. Its initial pid 0 never equals getpid(), so the first
    // call fills it in.
    static thread_local ProcessIdentity cached;
    int32_t pid = static_cast<int32_t>(getpid());
    if (cached.pid != pid) {
        cached.pid = pid;
        cached.startTime = processStartTime(pid).value_or(0);
    }
    return cached;
}

std::optional<uint64_t> processStartTime(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto fields = readStat(pid);
    if (!fields || fields->state == 'Z' || fields->state == 'X') return std::nullopt;
    return fields->startTime;
}

bool isAlive(const ProcessIdentity& process) {
    auto start = processStartTime(process.pid);
    return start && *start == process.startTime;
}

std::string processName(int32_t pid) {
    if (pid <= 0) return "";
    char buffer[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0) {
        std::string path(buffer, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // Linux appends this to the link of an unlinked executable: "/opt/tool (deleted)" gives
        // "tool".
        if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace Sim
