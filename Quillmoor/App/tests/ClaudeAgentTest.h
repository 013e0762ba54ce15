#pragma once

// The real program beside a fake Claude Code session in the temporary home:
// a live process named "claude", forked from this test, and the session
// record it would keep, whose status the test sets.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Time/Clock.h"

class ClaudeAgentTest : public RealAppTest {
protected:
    void TearDown() override {
        if (agent_ > 0) {
            kill(agent_, SIGKILL);
            waitpid(agent_, nullptr, 0);
        }
        RealAppTest::TearDown();
    }

    void startAgent() {
        const auto bin = root_ / "bin";
        std::filesystem::create_directories(bin);
        const auto program = bin / "claude";
        std::filesystem::copy_file("/bin/sleep", program);
        agent_ = fork();
        if (agent_ == 0) {
            execl(program.c_str(), "claude", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::filesystem::create_directories(root_ / "home/.claude/sessions");
        std::filesystem::create_directories(root_ / "home/.claude/projects");
        status("busy");
    }

    // `extra` is more of the record's fields, each after a comma.
    void status(const std::string& status, const std::string& extra = "") {
        const auto ms = static_cast<long long>(Time::now().unixSeconds() * 1000);
        std::ofstream(root_ / "home/.claude/sessions" / (std::to_string(agent_) + ".json"), std::ios::trunc)
            << "{\"pid\":" << agent_ << ",\"sessionId\":\"sid\",\"status\":\"" << status << "\"" << extra
            << ",\"statusUpdatedAt\":" << ms << ",\"cwd\":\"/work/app\"}";
    }

    pid_t agent_ = 0;
};
