// The sleep and power modules in the application on a simulated Mac with a
// virtual clock: the Sleep Timer's row, Quiet Close around a closed lid and
// Sleep When Idle ending a quiet closed session.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Quillmoor/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerRuntime.h"
#include "Quillmoor/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"

#include <QAction>

namespace ArmingTest {
namespace {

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

TEST_F(SleepPowerEndToEnd, TheSleepTimerFadesTheSoundAndPutsTheMacToSleep) {
    prefs()->set("sleepTimerEnabled", true);
    prefs()->set("sleepTimerMinutes", 5);
    startWithModuleHub();
    ASSERT_EQ(AudioSim::setVolume(speakers, 0, 0.8f), Sim::Control::Result::done);
    auto items = delegate->moduleHub->statusMenuItems();
    ASSERT_TRUE(items.count(ModuleMenuSlot::sleepTimer));
    EXPECT_EQ(items[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleep in 5 Minutes");
    items[ModuleMenuSlot::sleepTimer]->trigger();
    pump();
    EXPECT_TRUE(logged("sleep timer: started (5 min)"));
    EXPECT_EQ(delegate->moduleHub->statusMenuItems()[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleeping in 5 min");

    advance(4 * 60 + 20);
    EXPECT_NEAR(volume(), 0.6f, 1e-4) << "three quarters with 40 s left";
    EXPECT_FALSE(asleep());
    advance(45);
    EXPECT_TRUE(asleep()) << logText();
    EXPECT_NEAR(volume(), 0.0f, 1e-6);
    EXPECT_TRUE(logged("sleep timer: sleep requested (accepted)"));

    ASSERT_EQ(Sim::Control::wake(true, 600), Sim::Control::Result::done);
    pump();
    EXPECT_NEAR(volume(), 0.8f, 1e-4) << logText();
    EXPECT_TRUE(logged("sleep timer: volume restored (wake)"));
}

TEST_F(SleepPowerEndToEnd, ABlockedSleepIsReportedAfterThirtySeconds) {
    prefs()->set("sleepTimerEnabled", true);
    prefs()->set("sleepTimerMinutes", 5);
    startWithModuleHub();
    ASSERT_EQ(SleepRequestSim::set({SleepRequestSim::Mode::block}), Sim::Control::Result::done);
    runtime<SleepTimerRuntime>()->chooseFromMenu();
    advance(5 * 60 + 1);
    EXPECT_FALSE(asleep());
    advance(30);
    EXPECT_TRUE(logged("sleep timer: the Mac did not sleep (none named)")) << logText();
    EXPECT_EQ(center->count(SleepTimerRuntime::noticeIdentifier), 1u);
}

TEST_F(SleepPowerEndToEnd, QuietCloseMutesAtCloseAndUnmutesAtOpen) {
    prefs()->set("quietCloseEnabled", true);
    startWithModuleHub();
    arm();
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    EXPECT_TRUE(muted());
    EXPECT_TRUE(logged("quiet close: muted output"));
    Sim::Control::setLid(Sim::LidState::open);
    pump();
    EXPECT_FALSE(muted());
    EXPECT_TRUE(logged("quiet close: restored output (lid opened)"));
}

TEST_F(SleepPowerEndToEnd, SleepWhenIdleSleepsAQuietClosedMacAndNotABusyOne) {
    prefs()->set("timeLimitEnabled", true);
    startWithModuleHub();
    arm();
    ActivitySim::setBusy("network", true);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_TRUE(runtime<SleepWhenIdleRuntime>()->isWatching()) << logText();
    EXPECT_TRUE(logged("sleep when idle: watching for work (15 min)"));
    advance(20 * 60);
    EXPECT_TRUE(delegate->isEnabled) << "busy: still armed";
    EXPECT_TRUE(logged("sleep when idle: work network"));

    ActivitySim::setBusy("network", false);
    advance(14 * 60);
    EXPECT_TRUE(delegate->isEnabled);
    advance(2 * 60);
    EXPECT_FALSE(delegate->isEnabled) << logText();
    EXPECT_FALSE(flagSet());
    EXPECT_TRUE(logged("sleep when idle: nothing worked for 15 min with the lid closed; ending the session"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.timeLimitDisarm"), 1u);
}

}  // namespace
}  // namespace ArmingTest
