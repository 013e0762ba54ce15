// The sleep and power modules in the application on a simulated Mac with a
// virtual clock: the Sleep Timer's row, Quiet Close around a closed lid and
// Sleep When Idle ending a quiet closed session.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Quillmoor/Arming/BagCheckAssertion.h"
#include "Quillmoor/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerRuntime.h"
#include "Quillmoor/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"

#include <QAction>

namespace ArmingTest {
namespace {

// Runs the application against the simulator and moves a virtual clock by hand, so minutes of
// waiting need not be sat out. The module tests store their preferences before starting the hub,
// then change sound, lid or activity and let pump() deliver the messages. Results are read from
// the simulated machine, the notification center and the log. Holder adds real processes that hold
// power assertions.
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
        // advance(2.5) gives steps of 1, 1 and 0.5 s. Pumping after each lets what a timer set off
        // be handled before the next second passes; one long jump would leave it all to a single
        // pump.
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
    // A known level to fade from: the wake at the end must bring back this 0.8.
    ASSERT_EQ(AudioSim::setVolume(speakers, 0, 0.8f), Sim::Control::Result::done);
    auto items = delegate->moduleHub->statusMenuItems();
    ASSERT_TRUE(items.count(ModuleMenuSlot::sleepTimer));
    EXPECT_EQ(items[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleep in 5 Minutes");
    items[ModuleMenuSlot::sleepTimer]->trigger();
    pump();
    EXPECT_TRUE(logged("sleep timer: started (5 min)"));
    EXPECT_EQ(delegate->moduleHub->statusMenuItems()[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleeping in 5 min");

    // 260 of the 300 s are gone, so 40 s are left and 0.8 x 0.75 = 0.6. The next 45 s end at 305
    // s, past the deadline.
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
    // Set before the timer runs out, because the sleep request is made at the deadline.
    ASSERT_EQ(SleepRequestSim::set({SleepRequestSim::Mode::block}), Sim::Control::Result::done);
    runtime<SleepTimerRuntime>()->chooseFromMenu();
    // At 301 s the deadline has just passed and the Mac is still awake. Another 30 s reach 331 s,
    // beyond the thirty-second wait that began at about 300 s.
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
    // Quiet time counts from the end of the work: the lid has been shut for 34 min here, but only
    // 14 were quiet. Two more make 16 and pass the 15 min limit.
    advance(14 * 60);
    EXPECT_TRUE(delegate->isEnabled);
    advance(2 * 60);
    EXPECT_FALSE(delegate->isEnabled) << logText();
    EXPECT_FALSE(flagSet());
    EXPECT_TRUE(logged("sleep when idle: nothing worked for 15 min with the lid closed; ending the session"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.timeLimitDisarm"), 1u);
}

// Another program on the Mac holding an assertion until it is stopped: a
// copy of quillmoor-sim whose file name is the application it stands for.
class Holder {
public:
    Holder(const std::filesystem::path& folder, const std::string& application, const std::string& type,
           const std::string& name) {
        const auto program = folder / application;
        std::filesystem::copy_file(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim", program,
                                   std::filesystem::copy_options::overwrite_existing);
        int out[2];
        // Without a pipe no child is started: pid_ stays -1, said_ stays empty and holding()
        // answers false.
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), program.c_str(), "hold", type.c_str(), "--name", name.c_str(), nullptr);
            // Reached only if execl failed. _exit skips the exit handlers and buffered output the
            // child copied from the test process.
            _exit(127);
        }
        // The parent's copy of the write end has to go: while it is open, read() would wait
        // forever on a child that died without writing a line.
        close(out[1]);
        // It holds once it says so.
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') said_ += c;
        close(out[0]);
    }
    ~Holder() {
        // kill() with -1 would signal every process it may reach, so a holder that never started
        // must stop here.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // True only when the first line begins with "holding "; no output or an error text counts as
    // not holding.
    bool holding() const { return said_.rfind("holding ", 0) == 0; }

private:
    pid_t pid_ = -1;
    std::string said_;
};

TEST_F(SleepPowerEndToEnd, SleepWhenIdleSeesAnApplicationJobAnotherProgramHolds) {
    prefs()->set("timeLimitEnabled", true);
    startWithModuleHub();
    arm();
    // No activity is simulated here, so this assertion has to keep the session armed through 20
    // min, past the 15 min limit.
    Holder safari(home_->root(), "Safari", "PreventUserIdleSystemSleep", "Downloading");
    ASSERT_TRUE(safari.holding());
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_TRUE(runtime<SleepWhenIdleRuntime>()->isWatching()) << logText();
    advance(20 * 60);
    EXPECT_TRUE(delegate->isEnabled) << "a download runs: still armed\n" << logText();
    EXPECT_TRUE(logged("sleep when idle: work appJob")) << logText();
}

TEST_F(SleepPowerEndToEnd, TheLiveAssertionSourceReadsTheMac) {
    Holder safari(home_->root(), "Safari", "PreventUserIdleSystemSleep", "Downloading");
    ASSERT_TRUE(safari.holding());
    auto& live = BagCheckAssertion::live();
    const auto held = live.holders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].process, "Safari");
    EXPECT_EQ(held[0].type, "PreventUserIdleSystemSleep");
    EXPECT_FALSE(live.onBattery());
    Sim::Control::setAdapter(Sim::AdapterState::battery);
    EXPECT_TRUE(live.onBattery());
    // Safari still holds its assertion at this point, so the empty list comes from the failed scan
    // and not from a release.
    inject("assertion.list");
    EXPECT_TRUE(live.holders().empty()) << "a failed scan holds nothing";
}

}  // namespace
}  // namespace ArmingTest
