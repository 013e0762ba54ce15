#pragma once

// Keeps every process a test starts, directly or not, within the test's
// reach. Launchd's children on a simulated Mac are started detached (they
// outlive their starter, as on a Mac), so without this an agent, a daemon or
// a relaunched application could outlive the test that caused it. While a
// `Descendants` exists this process adopts every orphan its descendants
// leave; `endAll` kills and reaps them until none is left.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class Descendants {
public:
    Descendants() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Descendants() {
        endAll();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Descendants(const Descendants&) = delete;
    Descendants& operator=(const Descendants&) = delete;

    // The live children of this process, adopted ones included.
    static std::vector<pid_t> children() {
        std::vector<pid_t> out;
        const pid_t self = ::getpid();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "stat");
            std::string line;
            std::getline(in, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 4 >= line.size()) continue;
            char state = line[close + 2];
            const pid_t parent = std::atoi(line.c_str() + close + 4);
            if (parent == self && state != 'Z') out.push_back(std::atoi(name.c_str()));
        }
        return out;
    }

    static void endAll() {
        for (int round = 0; round < 100; ++round) {
            const auto live = children();
            for (pid_t pid : live) ::kill(pid, SIGKILL);
            while (::waitpid(-1, nullptr, live.empty() ? WNOHANG : 0) > 0) {
            }
            if (live.empty()) return;
        }
    }
};
