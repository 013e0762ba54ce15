#pragma once

// A fresh simulated Mac per test, a manual queue, and child processes.

#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace SimTest {

// Runs `program` with `args` (words for the shell): its exit status (-1 when
// it did not exit) and what it printed on both streams.
inline std::pair<int, std::string> runProgram(const std::string& program, const std::string& args) {
    FILE* p = popen((program + " " + args + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::string output;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The same for quillmoor-sim.
inline std::pair<int, std::string> runSim(const std::string& args) {
    return runProgram(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim", args);
}

// A quillmoor-sim command, the exit status it must end with and a text its
// output must hold.
struct SimCommand {
    std::string args;
    int status;
    std::string says;
};

// Runs the commands one after the other, checking each.
inline void expectCommands(const std::vector<SimCommand>& commands) {
    for (const auto& c : commands) {
        SCOPED_TRACE("quillmoor-sim " + c.args);
        const auto [status, output] = runSim(c.args);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

class SimMacTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillmoor-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("QUILLMOOR_SIM_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    Sim::MachineState state() {
        auto s = Sim::snapshot();
        EXPECT_TRUE(s.has_value());
        return s ? *s : Sim::MachineState{};
    }

    // Runs `body` in a child process that exits with its result.
    pid_t spawn(const std::function<int()>& body) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) _exit(body());
        children_.push_back(pid);
        return pid;
    }

    // Kills a child and reaps it.
    void killChild(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(children_, pid);
    }

    int waitChild(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path dir_;
    std::vector<pid_t> children_;
};

// A pipe whose read end collects lines from a child.
struct LinePipe {
    int fds[2] = {-1, -1};
    std::string buffer;
    LinePipe() { EXPECT_EQ(pipe(fds), 0); }
    ~LinePipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void send(const std::string& line) const {
        std::string text = line + "\n";
        (void)!write(fds[1], text.data(), text.size());
    }
    // The next line, or "" when none comes within the time-out.
    std::string next(int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            auto nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "";
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) return "";
            char chunk[256];
            ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer.append(chunk, size_t(n));
        }
    }
};

// A serial queue the test drains by hand.
class ManualQueue {
public:
    Sim::Executor executor() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        };
    }
    size_t pending() {
        std::lock_guard lock(mutex_);
        return work_.size();
    }
    // Delivers the machine's messages, then runs what they queued.
    size_t drain() {
        Sim::deliverPendingEvents();
        size_t ran = 0;
        while (true) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (work_.empty()) return ran;
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
            ++ran;
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

}  // namespace SimTest
