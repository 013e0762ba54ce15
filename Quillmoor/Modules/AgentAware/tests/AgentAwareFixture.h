#pragma once

// One controller of the agent-aware features on a temporary home, a test
// loop and a fake agent service. The controller goes first at teardown
// (`releaseController`), then whatever it left on the loop.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace AgentAwareTest {

class AgentAwareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        AppSupport::resetForTesting();
        loop = std::make_unique<Dispatch::TestLoop>();
        agents = std::make_unique<FakeAgentService>();
    }
    void TearDown() override {
        releaseController();
        loop->runUntilIdle();
        agents.reset();
        loop.reset();
        home.reset();
    }
    virtual void releaseController() = 0;

    static double now() { return Time::now().sinceReferenceDate; }

    // The monitor has published `threads`, and the update has reached the subscribers.
    void publish(std::vector<AgentThread> threads) {
        ASSERT_TRUE(agents->last);
        agents->last->publish(std::move(threads));
        loop->runUntilIdle();
    }

    static std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool logged(const std::string& line) { return logText().find("] " + line + "\n") != std::string::npos; }
    // How many times `line` was logged, as a whole line.
    static size_t timesLogged(const std::string& line) {
        const std::string text = logText(), whole = "] " + line + "\n";
        size_t n = 0;
        for (size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::unique_ptr<FakeAgentService> agents;
};

}  // namespace AgentAwareTest
