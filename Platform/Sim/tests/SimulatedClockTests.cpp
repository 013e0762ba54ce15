#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimulatedClock.h"

#include <atomic>

using namespace Sim;
using SimTest::SimMacTest;

TEST_F(SimMacTest, TheSimulatedClockStopsAwakeTimeWhileTheMacSleeps) {
    auto clock = std::make_shared<SimulatedClock>();
    Time::ScopedClock installed(clock);
    std::atomic<int> jumps = 0;
    auto observer = clock->addObserver([&] { ++jumps; });

    Time::Date wall = Time::now();
    uint64_t awake = Time::awakeNanos();
    uint64_t continuous = Time::continuousNanos();
    EXPECT_LT(continuous, 60 * Time::nanosPerSecond) << "counted from the simulated boot";
    EXPECT_NEAR(wall.unixSeconds(), double(std::time(nullptr)), 5.0);

    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    ASSERT_EQ(Control::wake(true, 600), Control::Result::done);
    Sim::deliverPendingEvents();
    EXPECT_EQ(jumps.load(), 1) << "waking is a jump of the clocks";

    double slept = double(Time::continuousNanos() - continuous) / 1e9;
    double ranAwake = double(Time::awakeNanos() - awake) / 1e9;
    EXPECT_GE(slept, 600.0);
    EXPECT_LT(ranAwake, 5.0);
    EXPECT_GE(Time::now() - wall, 600.0);

    ASSERT_EQ(Control::reboot(), Control::Result::done);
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
        readInside = Time::now().sinceReferenceDate;
        nestedSawTheChange = Sim::snapshot()->section("test").value("marker", 0) == 1;
    }));
    ASSERT_TRUE(readInside);
    EXPECT_NEAR(*readInside, Time::now().sinceReferenceDate, 5.0);
    EXPECT_TRUE(nestedSawTheChange);
    EXPECT_EQ(Sim::snapshot()->section("test").value("marker", 0), 1);
}
