/*
 * Runs the whole application against the simulated Mac, with the lid, the activity counters and
 * the power assertions set from the test and the clock moved by hand. One test follows a session
 * through busy and quiet time until the idle limit ends it. The others start a second real process
 * that holds a power assertion, and check that it keeps the session armed and that the live source
 * reports it. Each such process must hold its assertion before the check begins, and it is stopped
 * when its object goes out of scope.
 */
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerEndToEnd.h"

#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Quillmoor/Arming/BagCheckAssertion.h"

namespace ArmingTest {

// Only the switch is set, so the limit is the default 15 minutes. The network is busy before the
// lid closes, so the watch has work from its start.
TEST_F(SleepPowerEndToEnd, SleepWhenIdleSleepsAQuietClosedMacAndNotABusyOne) {
    prefs()->set("timeLimitEnabled", true);
    startWithModuleHub();
    arm();
    ActivitySim::setBusy("network", true);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_TRUE(runtime<SleepWhenIdleRuntime>()->isWatching()) << logText();
    EXPECT_TRUE(logged("sleep when idle: watching for work (15 min)"));
    // Five minutes past the limit: still being armed shows that the work kept restarting the wait.
    advance(20 * 60);
    EXPECT_TRUE(delegate->isEnabled) << "busy: still armed";
    EXPECT_TRUE(logged("sleep when idle: work network"));

    ActivitySim::setBusy("network", false);
    // 14 and then 2 more minutes put the checks on both sides of the 15-minute limit, with room
    // for the 30-second ticks.
    advance(14 * 60);
    EXPECT_TRUE(delegate->isEnabled);
    advance(2 * 60);
    EXPECT_FALSE(delegate->isEnabled) << logText();
    EXPECT_FALSE(flagSet());
    EXPECT_TRUE(logged("sleep when idle: nothing worked for 15 min with the lid closed; ending the session"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.timeLimitDisarm"), 1u);
}

namespace {

// Another program on the Mac holding an assertion until it is stopped: a
// copy of quillmoor-sim whose file name is the application it stands for.
class Holder {
public:
    // The constructor returns only after the child has reported or its output has closed, so a
    // test can check holding() at once. The copy is named after the application because the
    // assertion's process name follows the file name.
    Holder(const std::filesystem::path& folder, const std::string& application, const std::string& type,
           const std::string& name) {
        const auto program = folder / application;
        std::filesystem::copy_file(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim", program,
                                   std::filesystem::copy_options::overwrite_existing);
        int out[2];
        // Without a pipe no child is started; pid_ stays -1, holding() is false and the destructor
        // has nothing to stop.
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), program.c_str(), "hold", type.c_str(), "--name", name.c_str(), nullptr);
            // Reached only if the program could not be started. The child must leave here and not
            // go on running the test; its end closes the pipe, so the parent reads end of file.
            _exit(127);
        }
        // The parent has to drop its own write end, or the read below would wait forever for a
        // child that exits without a line.
        close(out[1]);
        // It holds once it says so.
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') said_ += c;
        close(out[0]);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        // The wait after the signal reaps the child, so it is gone, along with its assertion, once
        // the destructor returns.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool holding() const { return said_.rfind("holding ", 0) == 0; }

private:
    pid_t pid_ = -1;
    std::string said_;
};

}  // namespace

TEST_F(SleepPowerEndToEnd, SleepWhenIdleSeesAnApplicationJobAnotherProgramHolds) {
    prefs()->set("timeLimitEnabled", true);
    startWithModuleHub();
    arm();
    // The local object lives to the end of the test, so the assertion is held through all 20
    // minutes. No counter is made busy; the job alone has to keep the session armed.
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
    // The same source object answers differently after the change, so it reads the power state on
    // each call.
    Sim::Control::setAdapter(Sim::AdapterState::battery);
    EXPECT_TRUE(live.onBattery());
    // The child still holds its assertion here, so the empty list can come only from the failed
    // scan.
    inject("assertion.list");
    EXPECT_TRUE(live.holders().empty()) << "a failed scan holds nothing";
}

}  // namespace ArmingTest
