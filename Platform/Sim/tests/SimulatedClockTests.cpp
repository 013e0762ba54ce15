/*
 * Checks how the simulated clock's awake, continuous and wall readings move when the simulated Mac
 * sleeps, wakes, passes time, reboots or has its wall clock set. The changes come from Control
 * calls, from plain transactions and from quillmoor-sim run as a separate process. For a change
 * made by another process, the test calls deliverPendingEvents before it reads the clock, so that
 * the news has arrived. The later tests also compare transactionCount before and after, to hold
 * that readings cost no transaction of their own while the clocks have not jumped.
 */
#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimulatedClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

using namespace Sim;
using SimTest::SimMacTest;

TEST_F(SimMacTest, TheSimulatedClockStopsAwakeTimeWhileTheMacSleeps) {
    auto clock = std::make_shared<SimulatedClock>();
    Time::ScopedClock installed(clock);
    std::atomic<int> jumps = 0;
    auto observer = clock->addObserver([&] { ++jumps; });

    // The baselines are taken before the sleep, because the checks after it compare differences
    // and not absolute readings.
    Time::Date wall = Time::now();
    uint64_t awake = Time::awakeNanos();
    uint64_t continuous = Time::continuousNanos();
    EXPECT_LT(continuous, 60 * Time::nanosPerSecond) << "counted from the simulated boot";
    EXPECT_NEAR(wall.unixSeconds(), double(std::time(nullptr)), 5.0);

    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    ASSERT_EQ(Control::wake(true, 600), Control::Result::done);
    Sim::deliverPendingEvents();
    EXPECT_EQ(jumps.load(), 2) << "falling asleep and waking are jumps of the clocks";

    // Sleep counts in continuous time but not in awake time: 600 s asleep must show in full here,
    // while the awake clock may gain just the moments the test itself takes, bounded by 5 s.
    double slept = double(Time::continuousNanos() - continuous) / 1e9;
    double ranAwake = double(Time::awakeNanos() - awake) / 1e9;
    EXPECT_GE(slept, 600.0);
    EXPECT_LT(ranAwake, 5.0);
    EXPECT_GE(Time::now() - wall, 600.0);

    ASSERT_EQ(Control::reboot(), Control::Result::done);
    // Before the reboot the continuous clock stood at least 600 s past its baseline, so a reading
    // below the baseline plus one second can only come from a clock that started over.
    EXPECT_LT(Time::continuousNanos(), continuous + Time::nanosPerSecond) << "a reboot starts the clocks over";
    clock->removeObserver(observer);
}

TEST_F(SimMacTest, ReadingTheSimulatedClockWhileAChangeIsRecordedDoesNotWaitOnItself) {
    auto clock = std::make_shared<SimulatedClock>();
    Time::ScopedClock installed(clock);
    std::optional<double> readInside;
    bool nestedSawTheChange = false;
    ASSERT_TRUE(Sim::transact([&](Sim::Transaction& tx) {
        tx.state.section("test")["marker"] = 1;
        // Read inside the transaction's body, while the machine's lock is held. A clock that
        // waited for that lock here would hang the test.
        readInside = Time::now().sinceReferenceDate;
        // The nested snapshot must show the marker although the transaction around it has not
        // ended yet.
        nestedSawTheChange = Sim::snapshot()->section("test").value("marker", 0) == 1;
    }));
    ASSERT_TRUE(readInside);
    EXPECT_NEAR(*readInside, Time::now().sinceReferenceDate, 5.0);
    EXPECT_TRUE(nestedSawTheChange);
    EXPECT_EQ(Sim::snapshot()->section("test").value("marker", 0), 1);
}

TEST_F(SimMacTest, AWaitOnTheAwakeSimulatedClockEndsAtItsDeadline) {
    SimulatedClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> lateMs;
    // The predicate is never true, so only the 7 ms deadline can end each wait. Nine rounds give a
    // true median at index 4, and a few slow wake-ups on a busy host do not fail the test.
    for (int i = 0; i < 9; ++i) {
        std::unique_lock lock(mutex);
        const uint64_t deadline = clock.awakeNanos() + 7'000'000;
        EXPECT_FALSE(clock.waitUntil(lock, cv, deadline, [] { return false; }));
        // The subtraction is unsigned: a wait that ended early would wrap to a huge lateness
        // instead of a small negative one.
        lateMs.push_back(double(clock.awakeNanos() - deadline) / 1e6);
    }
    std::sort(lateMs.begin(), lateMs.end());
    EXPECT_LT(lateMs[lateMs.size() / 2], 10.0) << "median lateness in ms";
}

TEST_F(SimMacTest, AWaitOnTheSimulatedClockFollowsJumpsMadeElsewhere) {
    SimulatedClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    using Steady = std::chrono::steady_clock;
    {
        SCOPED_TRACE("time passed by the command ends a wait a minute away at once");
        std::unique_lock lock(mutex);
        const uint64_t deadline = clock.awakeNanos() + 60 * Time::nanosPerSecond;
        std::thread other([] {
            // The pause lets the wait begin first, so that the jump has to end a wait already
            // under way.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Control::passTime(61), Control::Result::done);
        });
        const auto start = Steady::now();
        EXPECT_FALSE(clock.waitUntil(lock, cv, deadline, [] { return false; }));
        // Measured in real time: 61 s passed by the command overtake the 60 s deadline, and a wait
        // that missed the jump would take about a minute.
        EXPECT_LT(Steady::now() - start, std::chrono::seconds(20));
        lock.unlock();
        other.join();
    }
    {
        SCOPED_TRACE("a Mac asleep holds the awake clock: the wait ends only after the wake");
        std::unique_lock lock(mutex);
        // The deadline is 100 ms of awake time away, yet the wake comes after 400 ms. A clock that
        // ran on in sleep would end the wait before `woken` is set.
        const uint64_t deadline = clock.awakeNanos() + 100'000'000;
        std::atomic<bool> woken = false;
        ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Set before the wake, so the waiting thread cannot see the Mac awake and the flag
            // still false.
            woken = true;
            EXPECT_EQ(Control::wake(true, 0), Control::Result::done);
        });
        EXPECT_FALSE(clock.waitUntil(lock, cv, deadline, [] { return false; }));
        EXPECT_TRUE(woken.load());
        lock.unlock();
        other.join();
    }
}

TEST_F(SimMacTest, TheSimulatedClockReadsTheMachineOnlyAfterItsClocksJump) {
    SimulatedClock clock;
    const uint64_t continuous = clock.continuousNanos();
    const auto before = Sim::transactionCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Sim::transact([&](Sim::Transaction& tx) { tx.state.batteryPercent = 50 + i; }));
    for (int i = 0; i < 50; ++i) {
        (void)clock.now();
        (void)clock.awakeNanos();
    }
    // The three battery changes account for the whole count, so the hundred readings added
    // nothing.
    EXPECT_EQ(Sim::transactionCount() - before, 3u) << "changes that leave the clocks alone are not re-read";

    ASSERT_EQ(Control::passTime(600), Control::Result::done);
    EXPECT_GE(clock.continuousNanos(), continuous + 600 * Time::nanosPerSecond) << "a jump made here is seen at once";

    const auto [status, output] = SimTest::runSim("pass 600");
    ASSERT_EQ(status, 0) << output;
    Sim::deliverPendingEvents();
    EXPECT_GE(clock.continuousNanos(), continuous + 1200 * Time::nanosPerSecond) << "a jump another program made";

    const double wall = clock.now().unixSeconds();
    // The offset goes straight into the calendar section, without a Control call, and no events
    // are delivered before the next reading.
    ASSERT_TRUE(Sim::transact([](Sim::Transaction& tx) { tx.state.section("calendar")["wallOffset"] = 3600.0; }));
    EXPECT_NEAR(clock.now().unixSeconds() - wall, 3600.0, 60.0) << "the wall clock set";
}

TEST_F(SimMacTest, TheSimulatedClockFollowsASleepElsewhereFromItsMessageWithoutReadingTheMachine) {
    SimulatedClock clock;
    const uint64_t continuous = clock.continuousNanos(), awake = clock.awakeNanos();
    for (const char* step : {"sleep", "pass 600", "wake"}) {
        const auto [status, output] = SimTest::runSim(step);
        ASSERT_EQ(status, 0) << output;
    }
    Sim::deliverPendingEvents();
    // Counted after the delivery, so that only the two readings below are measured.
    const auto before = Sim::transactionCount();
    EXPECT_GE(clock.continuousNanos(), continuous + 600 * Time::nanosPerSecond);
    EXPECT_LT(clock.awakeNanos(), awake + 600 * Time::nanosPerSecond) << "no awake time passes in sleep";
    EXPECT_EQ(Sim::transactionCount() - before, 0u) << "a storm of sleeps would send every reading to the machine's lock";
}
