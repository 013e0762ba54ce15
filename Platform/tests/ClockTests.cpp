/*
 * Checks date conversion and text output, then the clocks behind Time::now() and
 * Time::awakeNanos(). Virtual clocks move only when a test advances them, so expected values are
 * exact and timeouts need no real waiting; the host clock can only be checked within bounds. The
 * installed clock is shared by the whole process, so the test that swaps it has to put the earlier
 * one back.
 */
#include "Platform/Time/Clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

TEST(Date, ConvertsToAndFromUnixSecondsByTheReferenceOffset) {
    EXPECT_EQ(Time::Date::fromUnix(978'307'200.0), Time::Date{0});
    EXPECT_DOUBLE_EQ(Time::Date{0}.unixSeconds(), 978'307'200.0);
    // 1,700,000,000.5 - 978,307,200 = 721,692,800.5, the half second kept.
    EXPECT_DOUBLE_EQ(Time::Date::fromUnix(1'700'000'000.5).sinceReferenceDate, 721'692'800.5);
    const Time::Date d = Time::Date::fromUnix(1'700'000'000.0);
    EXPECT_DOUBLE_EQ((d + 30) - d, 30);
    EXPECT_LT(d, d + 0.001);
}

TEST(Date, FormatsAsInternetDateTimeInUtc) {
    struct Case { double unix; bool fractional; const char* text; };
    // The -0.5 case shows that rounding goes down before 1970 too: the second is -1 and the
    // fraction .500, where cutting toward zero would give second 0.
    const Case cases[] = {
        {1'700'000'000.123, true, "2023-11-14T22:13:20.123Z"},
        {1'700'000'000.9999, true, "2023-11-14T22:13:20.999Z"},  // rounded down, never to the next second
        {1'700'000'000.0, false, "2023-11-14T22:13:20Z"},
        {978'307'200.0, true, "2001-01-01T00:00:00.000Z"},
        {-0.5, true, "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Time::internetDateTime(Time::Date::fromUnix(c.unix), c.fractional), c.text) << c.unix;
}

TEST(VirtualClock, RunningMovesEveryClockAndSleepingStopsAwakeTime) {
    // Wall time starts at 1000 s, awake time at 5 s and continuous time at 7 s; advance(2) takes
    // them to 1002, 7 and 9.
    Time::VirtualClock clock(Time::Date::fromUnix(1000), 5 * Time::nanosPerSecond, 7 * Time::nanosPerSecond);
    clock.advance(2);
    EXPECT_EQ(clock.now(), Time::Date::fromUnix(1002));
    EXPECT_EQ(clock.awakeNanos(), 7 * Time::nanosPerSecond);
    EXPECT_EQ(clock.continuousNanos(), 9 * Time::nanosPerSecond);

    clock.sleep(100);
    EXPECT_EQ(clock.now(), Time::Date::fromUnix(1102));
    EXPECT_EQ(clock.awakeNanos(), 7 * Time::nanosPerSecond);
    EXPECT_EQ(clock.continuousNanos(), 109 * Time::nanosPerSecond);
    // Boot time is wall minus continuous time: 1102 - 109 = 993, the same as 1000 - 7 at the
    // start, so sleeping does not shift it.
    EXPECT_EQ(clock.bootTime(), Time::Date::fromUnix(993));

    clock.setWall(Time::Date::fromUnix(50));
    EXPECT_EQ(clock.now(), Time::Date::fromUnix(50));
    EXPECT_EQ(clock.awakeNanos(), 7 * Time::nanosPerSecond);

    clock.advanceAwakeTo(6 * Time::nanosPerSecond);  // behind: no change
    EXPECT_EQ(clock.awakeNanos(), 7 * Time::nanosPerSecond);
}

TEST(InstalledClock, IsReplaceableAndPutBack) {
    auto before = Time::clock();
    {
        auto virtualClock = std::make_shared<Time::VirtualClock>();
        Time::ScopedClock scoped(virtualClock);
        EXPECT_EQ(Time::now(), Time::Date::fromUnix(1'700'000'000.0));
        virtualClock->advance(1.5);
        // A default virtual clock starts at 1000 s of awake time, so advancing 1.5 s gives 1001.5
        // s.
        EXPECT_EQ(Time::awakeNanos(), 1'001'500'000'000ull);
    }
    EXPECT_EQ(Time::clock(), before);
    // setClock hands back the clock it replaces; without reinstalling that one below, later tests
    // in this process would run on the host clock.
    auto replaced = Time::setClock(nullptr);  // back to a host clock
    EXPECT_NE(dynamic_cast<Time::HostClock*>(Time::clock().get()), nullptr);
    Time::setClock(replaced);
}

TEST(HostClock, ReadsTheHostClocks) {
    Time::HostClock host;
    EXPECT_NEAR(host.now().unixSeconds(), static_cast<double>(std::time(nullptr)), 2.0);
    const std::uint64_t awake = host.awakeNanos();
    EXPECT_GE(host.awakeNanos(), awake);
    EXPECT_GT(host.continuousNanos(), 0u);
}

TEST(VirtualClock, TimedWaitEndsWhenAnotherThreadAdvancesPastTheDeadline) {
    Time::VirtualClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    // Starts as true so that the false expected below must come from waitUntil.
    bool result = true;
    const std::uint64_t deadline = clock.awakeNanos() + 5 * Time::nanosPerSecond;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        result = clock.waitUntil(lock, cv, deadline, [&] { return ready; });
    });
    // 4 + 1 reaches the 5 s deadline exactly. The deadline is absolute, so the wait also ends if
    // both advances happen before the thread starts waiting.
    clock.advance(4);
    clock.advance(1);
    waiter.join();
    EXPECT_FALSE(result);

    // The new deadline is 5 s ahead of a clock that no longer moves, so only `ready` can end this
    // wait.
    std::thread readyWaiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        result = clock.waitUntil(lock, cv, deadline + 5 * Time::nanosPerSecond, [&] { return ready; });
    });
    {
        // Setting the flag under the mutex keeps the waiter from missing it between testing the
        // predicate and going to sleep.
        std::lock_guard<std::mutex> guard(mutex);
        ready = true;
    }
    cv.notify_all();
    readyWaiter.join();
    EXPECT_TRUE(result);
}

}  // namespace
