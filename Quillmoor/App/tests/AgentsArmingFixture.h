#pragma once

// The arming fixture with a fake agent monitor, for the agent modules'
// tests through the delegate.

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

#include <memory>

namespace ArmingTest {

class AgentsArmingFixture : public ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        agents = std::make_unique<AgentAwareTest::FakeAgentService>();
    }
    void TearDown() override {
        ArmingFixture::TearDown();
        agents.reset();
    }

    std::unique_ptr<AgentAwareTest::FakeAgentService> agents;
};

}  // namespace ArmingTest
