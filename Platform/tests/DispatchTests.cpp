#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Dispatch::Queue;
using Dispatch::TestLoop;
using Dispatch::Timer;

TEST(MainQueue, RunsQueuedWorkInOrderOnlyWhenTheLoopIsDriven) {
    TestLoop loop;
    std::vector<int> order;
    Queue::main().async([&] {
        order.push_back(1);
        Queue::main().async([&] { order.push_back(3); });  // queued by work: same drive
    });
    Queue::main().async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Queue::main().isCurrent());
    EXPECT_TRUE(Dispatch::isMainThread());
}

TEST(MainQueue, WorkLeftByOneTestLoopDoesNotRunInTheNext) {
    bool ran = false;
    {
        TestLoop loop;
        Queue::main().async([&] { ran = true; });
        Queue::main().after(1, [&] { ran = true; });
    }
    TestLoop next;
    next.advance(5);
    EXPECT_FALSE(ran);
}

TEST(After, FiresAtItsDeadlineOnTheVirtualClock) {
    TestLoop loop;
    const Time::Date start = Time::now();
    std::vector<std::pair<int, double>> fired;  // id, seconds after start
    auto record = [&](int id) { return [&, id] { fired.emplace_back(id, Time::now() - start); }; };
    Queue::main().after(5, record(5));
    Queue::main().after(1, record(1));
    Queue::main().after(1, record(2));  // same deadline: in the order given
    loop.advance(0.999);
    EXPECT_TRUE(fired.empty());
    loop.advance(0.001);
    ASSERT_EQ(fired.size(), 2u);
    loop.advance(60);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], (std::pair<int, double>{1, 1.0}));
    EXPECT_EQ(fired[1], (std::pair<int, double>{2, 1.0}));
    EXPECT_EQ(fired[2].first, 5);
    EXPECT_NEAR(fired[2].second, 5.0, 1e-6);  // the clock stopped at the deadline
}

TEST(After, DoesNotFireWhileTheMacSleeps) {
    TestLoop loop;
    bool fired = false;
    Queue::main().after(30, [&] { fired = true; });
    loop.sleep(3600);
    EXPECT_FALSE(fired);
    loop.advance(30);
    EXPECT_TRUE(fired);
}

TEST(Timer, RepeatsOnItsGridUntilCancelled) {
    TestLoop loop;
    const std::uint64_t start = Time::awakeNanos();
    std::vector<double> at;
    Timer timer = Timer::repeating(Queue::main(), 2.0, [&] {
        at.push_back(static_cast<double>(Time::awakeNanos() - start) / 1e9);
    }, 0.5);
    EXPECT_TRUE(timer.isValid());
    EXPECT_DOUBLE_EQ(timer.tolerance(), 0.5);
    loop.advance(7);
    EXPECT_EQ(at, (std::vector<double>{2, 4, 6}));
    timer.cancel();
    EXPECT_FALSE(timer.isValid());
    loop.advance(10);
    EXPECT_EQ(at.size(), 3u);
}

TEST(Timer, HandleEndsTheTimerAndOneShotIsInvalidAfterFiring) {
    TestLoop loop;
    int count = 0;
    {
        Timer scoped = Timer::repeating(Queue::main(), 1, [&] { ++count; });
    }
    Timer once = Timer::once(Queue::main(), 1, [&] { count += 10; });
    Timer replaced = Timer::once(Queue::main(), 1, [&] { count += 100; });
    replaced = Timer::once(Queue::main(), 2, [&] { count += 1000; });  // the old one is cancelled
    loop.advance(5);
    EXPECT_EQ(count, 1010);
    EXPECT_FALSE(once.isValid());
}

TEST(Timer, CancellingFromItsOwnCallbackStopsIt) {
    TestLoop loop;
    int count = 0;
    Timer timer;
    timer = Timer::repeating(Queue::main(), 1, [&] {
        if (++count == 2) timer.cancel();
    });
    loop.advance(10);
    EXPECT_EQ(count, 2);
}

TEST(SerialQueue, RunsWorkOneAtATimeInOrder) {
    auto queue = Queue::serial("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    bool onQueue = false;
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST(SerialQueue, SyncFromItsOwnWorkDoesNotDeadlock) {
    auto queue = Queue::serial("test.reentrant");
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 1; }); });
    EXPECT_EQ(value, 1);
}

TEST(SerialQueue, SyncFromManyThreadsSerialises) {
    auto queue = Queue::serial("test.contended");
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) queue.sync([&] { ++counter; });
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 8000);
}

TEST(SerialQueue, TimersFollowTheTestLoopAndHopToMain) {
    TestLoop loop;
    auto queue = Queue::serial("test.timers");
    std::vector<double> fired;
    const Time::Date start = Time::now();
    Timer timer = Timer::repeating(queue, 5, [&] {
        const double at = Time::now() - start;
        Queue::main().async([&fired, at] { fired.push_back(at); });
    });
    loop.advance(12);
    EXPECT_EQ(fired, (std::vector<double>{5, 10}));
}

TEST(Semaphore, CountsSignalsAndTimesOutOnTheVirtualClock) {
    TestLoop loop;
    Dispatch::Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(1));
    EXPECT_TRUE(semaphore.wait(1));

    // A wait on a serial queue ends when the test moves the clock past it.
    auto queue = Queue::serial("test.waiter");
    std::atomic<int> outcome{-1};
    queue.async([&] { outcome = semaphore.wait(5) ? 1 : 0; });
    loop.advance(4.9);
    EXPECT_EQ(outcome.load(), -1);
    loop.advance(0.1);
    EXPECT_TRUE(loop.runUntil([&] { return outcome.load() != -1; }));
    EXPECT_EQ(outcome.load(), 0);

    // And a signal from another thread ends it early.
    queue.async([&] { outcome = semaphore.wait(5) ? 1 : 0; });
    std::thread([&] { semaphore.signal(); }).join();
    EXPECT_TRUE(loop.runUntil([&] { return outcome.load() == 1; }));
}

TEST(RunLoop, RunsTheMainQueueUntilStopped) {
    std::vector<int> order;
    Queue::main().async([&] { order.push_back(1); });
    std::thread other([&] {
        Queue::main().sync([&] { order.push_back(2); });  // waits for the loop below
        Queue::main().after(0.001, [&] {
            order.push_back(Dispatch::isMainThread() ? 3 : -3);
            Dispatch::stopMainLoop(7);
        });
    });
    EXPECT_EQ(Dispatch::runMainLoop(), 7);
    other.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtBinding, RunsWorkAndTimersFromTheEventLoop) {
    int argc = 1;
    char name[] = "dispatch-tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Dispatch::bindMainQueueToQt();
    std::vector<int> order;
    Queue::main().async([&] { order.push_back(1); });
    Timer timer = Timer::once(Queue::main(), 0.003, [&] {
        order.push_back(3);
        QCoreApplication::exit(0);
    });
    std::thread([&] { Queue::main().async([&] { order.push_back(2); }); }).join();
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
