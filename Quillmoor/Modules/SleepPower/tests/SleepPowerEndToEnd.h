#pragma once
// The sleep and power modules in the application on a simulated Mac with a
// virtual clock: the Sleep Timer's row, Quiet Close around a closed lid and
// Sleep When Idle ending a quiet closed session.

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Platform/Audio/CoreAudio.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"
#include <QAction>

namespace ArmingTest {

constexpr const char* speakers = "BuiltInSpeakerDevice";

class SleepPowerEndToEnd : public ArmingFixture {
public:
    void SetUp() override {
        ensureQtApplication();  // the Sleep Timer's row is a QAction
        ArmingFixture::SetUp();
        agents = std::make_unique<AgentAwareTest::FakeAgentService>();
    }
    void TearDown() override {
        ArmingFixture::TearDown();
        agents.reset();
    }

    // Moves the virtual clock in steps of at most a second, letting timers and the Mac's messages through.
    void advance(double seconds) {
        for (double done = 0; done < seconds; done += 1.0) {
            loop->advance(std::min(1.0, seconds - done));
            pump();
        }
    }

    static float volume() { return AudioSim::device(speakers)->volumes[0].scalar; }
    static bool muted() { return AudioSim::device(speakers)->mute == 1u; }
    bool asleep() { return machine().phase == Sim::PowerPhase::asleep; }

    std::unique_ptr<AgentAwareTest::FakeAgentService> agents;
};

}  // namespace ArmingTest
