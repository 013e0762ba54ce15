// An armed session across system and display sleep and wake: the flag is
// re-applied once per wake, at every display sleep and wake, and another
// program's sleep is told apart from ours.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Quillmoor/App/LaunchRecovery.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Workspace/ProcessPath.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

#include <chrono>
#include <functional>
#include <thread>

namespace ArmingTest {
namespace {

// Puts the simulated Mac or its displays to sleep and wakes them, armed and disarmed, and checks
// the log, the flag and the delegate's test probe for what the application did. Each step is
// followed by pump(), which delivers its notices. Where a re-apply has to be proved, the test
// clears the kernel flag itself between sleep and wake. The interruption tests pass a process id
// as the requester, since who asked decides whether a sleep counts against the session.
class SleepAndWake : public ArmingFixture {
public:
    size_t count(const std::string& line) {
        // The "] " ends a log line's prefix and the newline ends its message, so only whole
        // messages count, not longer ones that start the same.
        const std::string text = logText(), needle = "] " + line + "\n";
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    size_t wakeReapplies() {
        // Either signal may be the one that re-applies, so the two are added. The sum runs from
        // the start of the log: 1 after the first wake, 2 after the second.
        return count("re-applied quillmoor flag after IOKit wake") + count("re-applied quillmoor flag after system wake");
    }
    // A failed ASSERT here ends only this helper, not the test that called it. The sleep's notices
    // are pumped before the wake so that the two are handled in order.
    void sleepAndWake(std::optional<int32_t> requester = std::nullopt) {
        ASSERT_EQ(Sim::Control::sleepNow(requester).result, Sim::Control::Result::done);
        pump();
        ASSERT_EQ(Sim::Control::wake(true, 60), Sim::Control::Result::done);
        pump();
    }
};

TEST_F(SleepAndWake, TheFlagIsReappliedOncePerWake) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    for (size_t wake = 1; wake <= 2; ++wake) {
        SCOPED_TRACE("wake " + std::to_string(wake));
        ASSERT_EQ(Sim::Control::sleepNow().result, Sim::Control::Result::done);
        pump();
        // The sleep has cleared the mark of the wake before, which is what lets the second round
        // re-apply again.
        EXPECT_FALSE(testProbe(delegate).reconciledThisWake());
        // With the flag gone, finding it set after the wake proves it was written again and not
        // just left over from arming.
        ASSERT_TRUE(clearKernelFlagOnFreshConnection());  // something cleared it while asleep
        ASSERT_EQ(Sim::Control::wake(true, 60), Sim::Control::Result::done);
        pump();
        EXPECT_TRUE(flagSet());
        EXPECT_EQ(wakeReapplies(), wake) << "the IOKit and workspace wake signals re-apply once between them";
        EXPECT_TRUE(testProbe(delegate).reconciledThisWake());
    }
}

TEST_F(SleepAndWake, WhileDisarmedAWakeReappliesNothingAndAnArmLaterIsNotSuppressed) {
    start();
    sleepAndWake();
    EXPECT_EQ(wakeReapplies(), 0u);
    EXPECT_FALSE(testProbe(delegate).reconciledThisWake());
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    // Sent straight to the delegate with no new sleep, which would reset the mark. Had the
    // disarmed wake left its mark, this event would be taken as already handled.
    delegate->systemPowerEvent({SystemPowerObserver::Event::Kind::hasPoweredOn, 0});
    EXPECT_EQ(count("re-applied quillmoor flag after IOKit wake"), 1u);
}

TEST_F(SleepAndWake, EveryDisplaySleepAndWakeReappliesWhileArmed) {
    start();
    ASSERT_EQ(Sim::Control::setDisplaysAsleep(true), Sim::Control::Result::done);
    pump();
    ASSERT_EQ(Sim::Control::setDisplaysAsleep(false), Sim::Control::Result::done);
    pump();
    EXPECT_EQ(count("re-applied quillmoor flag after display sleep"), 0u) << "disarmed";

    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(Sim::Control::setDisplaysAsleep(true), Sim::Control::Result::done);
        pump();
        // Cleared after the display sleep has re-applied it, so the flag seen below is the work of
        // the display wake.
        ASSERT_TRUE(clearKernelFlagOnFreshConnection());
        ASSERT_EQ(Sim::Control::setDisplaysAsleep(false), Sim::Control::Result::done);
        pump();
        EXPECT_TRUE(flagSet());
        EXPECT_EQ(count("re-applied quillmoor flag after display sleep"), size_t(round));
        EXPECT_EQ(count("re-applied quillmoor flag after display wake"), size_t(round)) << "not once per wake";
    }
}

TEST_F(SleepAndWake, AnotherProgramsSleepInterruptsTheSessionOnce) {
    start();
    // A sleep while disarmed is nobody's interruption.
    const pid_t other = ::fork();
    // The child is just a pid that lives until it is killed. It must not return into the test, and
    // pause() returns after a handled signal, hence the loop.
    if (other == 0) {
        for (;;) ::pause();
    }
    ASSERT_GT(other, 0);
    sleepAndWake(other);
    EXPECT_FALSE(testProbe(delegate).pendingSleepInterruptionID());

    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    // Our own pid asking is never an interruption.
    sleepAndWake(static_cast<int32_t>(::getpid()));
    EXPECT_FALSE(testProbe(delegate).pendingSleepInterruptionID());
    EXPECT_FALSE(logged("armed session interrupted by external software sleep (requester pid " + std::to_string(::getpid()) + ")"));

    // Not sleepAndWake(): the pending id is gone after the wake, so it has to be read in between.
    ASSERT_EQ(Sim::Control::sleepNow(other).result, Sim::Control::Result::done);
    pump();
    const std::string line = "armed session interrupted by external software sleep (requester pid " + std::to_string(other) + ")";
    EXPECT_TRUE(logged(line));
    EXPECT_TRUE(testProbe(delegate).pendingSleepInterruptionID());
    EXPECT_TRUE(delegate->isArmed()) << "the session stays armed";
    // The display wake shows it once; the next interruption is told again.
    ASSERT_EQ(Sim::Control::wake(true, 60), Sim::Control::Result::done);
    pump();
    EXPECT_FALSE(testProbe(delegate).pendingSleepInterruptionID());
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST_F(SleepAndWake, TheRequesterIsKnownByItsIdentityOnTheMac) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    // A program inside the Mac's system folder, running as a real process.
    const auto systemProgram = FileManager::systemPath("/System/Library/CoreServices/sleeper");
    std::filesystem::create_directories(systemProgram.parent_path());
    std::filesystem::copy_file("/bin/sleep", systemProgram);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execl(systemProgram.c_str(), "sleeper", "600", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(sleeper, 0);
    // Until execl has run, the child still shows the test's own executable. This waits up to 10 s
    // (2000 x 5 ms) for the change, comparing with the path after links are resolved.
    for (int i = 0; i < 2000 && Foundation::executablePath(sleeper) != std::filesystem::canonical(systemProgram); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    struct Case {
        std::string name;
        // A function, so that each application is launched only when its turn comes, right before
        // its sleep.
        std::function<std::optional<int32_t>()> requester;
        bool interrupts;
    };
    const auto app = [](std::optional<std::string> bundleID, std::string name, std::optional<std::string> path) {
        return [=] { return Workspace::launch({bundleID, name, path, std::nullopt, false}); };
    };
    // Lying in a system folder is not enough to be excused: Shortcuts does and still interrupts,
    // while Software Update does not. Without a bundle identifier the path decides, and the last
    // case has only its running process to be known by.
    const std::vector<Case> cases = {
        {"a system service by bundle identifier", app("com.apple.SoftwareUpdate", "Software Update", "/System/Library/CoreServices/Software Update.app"), false},
        {"an automation tool of the system", app("com.apple.Shortcuts", "Shortcuts", "/System/Applications/Shortcuts.app"), true},
        {"another application", app("com.example.Render", "Render", "/Applications/Render.app"), true},
        {"no bundle identifier, a system path", app(std::nullopt, "Helper", "/System/Library/CoreServices/Helper.app"), false},
        {"no bundle identifier, a user path", app(std::nullopt, "Tool", "/Users/Shared/Tool.app"), true},
        {"a process run from the system folder", [&] { return std::optional<int32_t>(sleeper); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pid = c.requester();
        ASSERT_TRUE(pid);
        ASSERT_EQ(Sim::Control::sleepNow(*pid).result, Sim::Control::Result::done);
        pump();
        EXPECT_EQ(logged("armed session interrupted by external software sleep (requester pid " + std::to_string(*pid) + ")"),
                  c.interrupts) << Workspace::processPath(*pid).value_or("no path");
        EXPECT_EQ(testProbe(delegate).pendingSleepInterruptionID().has_value(), c.interrupts);
        ASSERT_EQ(Sim::Control::wake(true, 60), Sim::Control::Result::done);
        pump();
        // An interruption left pending would also spoil the next case, which may expect none.
        EXPECT_FALSE(testProbe(delegate).pendingSleepInterruptionID()) << "shown at the wake";
    }
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

}  // namespace
}  // namespace ArmingTest
