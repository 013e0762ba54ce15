// Scheduled wakes on the simulated Mac: a sleeping Mac wakes at the first
// one when time passes, a wake that passes while awake drops out, and every
// wake from sleep sets kern.waketime.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sysctl/Sysctl.h"
#include "Platform/Tools/Tools.h"

#include <cerrno>
#include <cmath>

using namespace Sim;
using SimTest::SimMacTest;

namespace {

// Moves the simulated clock with Control::passTime and checks when a sleeping Mac wakes, which
// scheduled events remain and what kern.waketime then reads. The tests take a time some minutes
// ahead of the simulated wall clock, schedule an event for it, put the Mac to sleep and let time
// pass. The order matters: the same event wakes a Mac that is asleep, but just drops off the list
// when its time passes while the Mac is awake.
double wallNow() { return currentClocks()->wallUnixSeconds; }

// Empty when the sysctl call fails. A value of 0 seconds is a successful reading and means no wake
// since boot.
std::optional<Sysctl::TimeValue> wakeTime() {
    Sysctl::TimeValue tv;
    std::size_t length = sizeof tv;
    if (Sysctl::sysctlbyname("kern.waketime", &tv, &length) != 0) return std::nullopt;
    return tv;
}

size_t scheduledCount() { return IOKit::IOPMCopyScheduledPowerEvents()->size(); }

}  // namespace

TEST_F(SimMacTest, ASleepingMacWakesAtItsScheduledWake) {
    EXPECT_EQ(wakeTime()->seconds, 0);
    // Rounded up to a whole second because kern.waketime is compared with it exactly: a clock at
    // 1000.3 gives 1001 + 600 = 1601.
    const auto at = static_cast<long long>(std::ceil(wallNow())) + 600;
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(double(at), "com.test.wake", "wake"), 0);
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(double(at + 300), "com.test.wake", "wake"), 0);
    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);

    // 100 of the roughly 600 seconds have passed, so no event is due yet.
    ASSERT_EQ(Control::passTime(100), Control::Result::done);
    EXPECT_EQ(snapshot()->phase, PowerPhase::asleep);
    // Asks for an hour, but the clock stops at the wake about 500 seconds on, which is why the
    // second event, 300 seconds later, is still ahead.
    ASSERT_EQ(Control::passTime(3600), Control::Result::done);
    auto s = snapshot();
    EXPECT_EQ(s->phase, PowerPhase::awake);
    // Woken at the first wake, not an hour later; the second one stays.
    EXPECT_NEAR(wallNow(), double(at), 2.0);
    EXPECT_EQ(wakeTime()->seconds, at);
    EXPECT_EQ(scheduledCount(), 1u);

    // Passing the second one while awake drops it without a wake.
    ASSERT_EQ(Control::passTime(400), Control::Result::done);
    // The 400 seconds run past the second event, which lay 300 seconds after the wake. The Mac was
    // not asleep, so the wake time below keeps its old value.
    EXPECT_EQ(scheduledCount(), 0u);
    EXPECT_EQ(wakeTime()->seconds, at);
}

TEST_F(SimMacTest, OtherEventsAndOtherTimesLeaveTheMacAsleep) {
    const auto at = static_cast<long long>(std::ceil(wallNow())) + 600;
    // Same time and same call as a wake, but of type "poweron": the 900 seconds run past it and
    // the Mac sleeps on.
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(double(at), "com.test", "poweron"), 0);
    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    ASSERT_EQ(Control::passTime(900), Control::Result::done);
    EXPECT_EQ(snapshot()->phase, PowerPhase::asleep);
    EXPECT_EQ(Control::passTime(0), Control::Result::invalid);
}

TEST_F(SimMacTest, OddScheduledEntriesAreSkippedWhenTimePasses) {
    const auto at = static_cast<long long>(std::ceil(wallNow())) + 600;
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(double(at), "com.test.wake", "wake"), 0);
    // Writes into the stored list directly to add entries of the wrong form: a bare number, a wake
    // without a time and a wake whose time is text.
    Sim::transact([](Sim::Transaction& t) {
        Json& events = Sim::arrayAt(t.state.objectSection("tools"), "events");
        events.push_back(52);
        events.push_back(Json{{"type", "wake"}});
        events.push_back(Json{{"type", "wake"}, {"time", "soon"}});
    });
    EXPECT_EQ(scheduledCount(), 1u) << "only the real event is listed";
    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    // The odd entries share the list with the real wake and must neither wake the Mac early nor
    // keep the real one from being found.
    ASSERT_EQ(Control::passTime(3600), Control::Result::done);
    EXPECT_EQ(snapshot()->phase, PowerPhase::awake);
    EXPECT_NEAR(wallNow(), double(at), 2.0);
}

TEST_F(SimMacTest, EveryWakeFromSleepSetsTheKernelWakeTime) {
    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    ASSERT_EQ(Control::wake(true, 120), Control::Result::done);
    // Read after the wake and not at the same instant, so the comparison allows two seconds.
    const double woke = wallNow();
    auto tv = wakeTime();
    ASSERT_TRUE(tv);
    EXPECT_NEAR(double(tv->seconds) + tv->microseconds / 1e6, woke, 2.0);

    ASSERT_EQ(Control::reboot(), Control::Result::done);
    EXPECT_EQ(wakeTime()->seconds, 0);
}

TEST_F(SimMacTest, ReadingTheWakeTimeFailsAsTheKernelDoes) {
    Sysctl::TimeValue tv;
    // Smaller than a TimeValue, so the call must fail with ENOMEM. errno is checked right after
    // each failing call, before another call can change it.
    std::size_t small = 8;
    EXPECT_EQ(Sysctl::sysctlbyname("kern.waketime", &tv, &small), -1);
    EXPECT_EQ(errno, ENOMEM);
    std::size_t length = sizeof tv;
    EXPECT_EQ(Sysctl::sysctlbyname("kern.nosuchthing", &tv, &length), -1);
    EXPECT_EQ(errno, ENOENT);
    // Armed for a single reading: the first wakeTime() below uses the failure up and the second
    // succeeds, so their order matters.
    ASSERT_EQ(Control::injectFailure("sysctl.waketime", std::nullopt, 1), Control::Result::done);
    EXPECT_FALSE(wakeTime());
    EXPECT_TRUE(wakeTime());
}

TEST_F(SimMacTest, TheCommandLineLetsTimePassAndShowsTheWakes) {
    Tools::registerWithSimulatedMac();
    const auto at = static_cast<long long>(std::ceil(wallNow())) + 120;
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(double(at), "com.test.wake", "wake"), 0);
    // Asked before any sleep, so the output must list the coming wake and also say that there has
    // been none since boot.
    auto status = SimTest::runSim("status");
    EXPECT_NE(status.second.find("scheduled wake at " + std::to_string(at) + " by 'com.test.wake'"), std::string::npos) << status.second;
    EXPECT_NE(status.second.find("none since boot"), std::string::npos) << status.second;
    // Without a number of seconds the command is refused with exit code 2.
    EXPECT_EQ(SimTest::runSim("pass").first, 2);
    EXPECT_EQ(SimTest::runSim("sleep").first, 0);
    // The wake is about 120 seconds away, so the hour is cut short and the output says what woke
    // the Mac.
    auto passed = SimTest::runSim("pass 3600");
    EXPECT_EQ(passed.first, 0);
    EXPECT_NE(passed.second.find("the Mac woke for a scheduled wake"), std::string::npos) << passed.second;
    status = SimTest::runSim("status");
    EXPECT_NE(status.second.find("(kern.waketime)"), std::string::npos) << status.second;
}
