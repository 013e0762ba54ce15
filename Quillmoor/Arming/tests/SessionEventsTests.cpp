/*
 * Publishes inputs to a SessionEvents hub and checks the two ways out of it: the report observer,
 * which has its kinds by the time publish returns, and the subscribers, whose events arrive
 * through dispatch queues. Tests with subscribers therefore run a TestLoop until the events have
 * come. The clock passed to make returns a constant, so event times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/SessionEvents.h"

namespace {

using K = SessionEventKind;
using I = SessionEventInput;

// Handlers append while the test polls size(), so both take the mutex.
struct Recorder {
    std::mutex m;
    std::vector<SessionEvent> events;
    void add(const SessionEvent& e) {
        std::lock_guard g(m);
        events.push_back(e);
    }
    size_t size() {
        std::lock_guard g(m);
        return events.size();
    }
};

TEST(SessionEvents, ObserverHearsEveryNonEmptyPublish) {
    auto hub = SessionEvents::make([] { return 42.0; });
    std::vector<std::vector<K>> reports;
    hub->setReportObserver([&](const std::vector<K>& kinds) { reports.push_back(kinds); });
    // Nothing is armed yet, so this publish yields no kinds and the observer stays silent; the
    // single report counted below belongs to the armed input.
    EXPECT_TRUE(hub->publish(I::disarmed(SessionEndReason::of(SessionEndReason::Case::user))).empty());
    hub->publish(I::armed(ArmSessionMode::oneClose, true));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::vector<K>{K::armedIn(ArmSessionMode::oneClose), K::of(K::Case::lidClosed)}));
}

TEST(SessionEvents, SubscribersGetTheSameEventsOnTheirOwnQueues) {
    Dispatch::TestLoop loop;
    auto hub = SessionEvents::make([] { return 7.0; });
    Recorder a, b;
    auto subA = hub->subscribe([&](const SessionEvent& e) { a.add(e); });
    auto subB = hub->subscribe([&](const SessionEvent& e) { b.add(e); });
    hub->publish(I::armed(ArmSessionMode::persistent, true));
    hub->publish(I::thermalInput(ThermalPressure::fair));
    // Arming with the lid closed gives two events and the thermal change a third, hence 3 for each
    // subscriber.
    ASSERT_TRUE(loop.runUntil([&] { return a.size() == 3 && b.size() == 3; }));
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.events[0].at, 7.0);
    EXPECT_EQ(a.events[0].snapshot, a.events[1].snapshot);  // one publish, one snapshot
    EXPECT_EQ(a.events[2].kind, K::thermalChanged(ThermalPressure::fair));
}

TEST(SessionEvents, CancelledSubscriptionGetsNothingQueued) {
    Dispatch::TestLoop loop;
    auto hub = SessionEvents::make([] { return 1.0; });
    std::atomic<int> delivered{0};
    Dispatch::Semaphore gate;
    // The first handler call blocks until the subscription is cancelled, so
    // three further events are queued when it goes.
    bool first = true;
    auto sub = hub->subscribe([&](const SessionEvent&) {
        if (first) {
            first = false;
            gate.wait(5.0);
            return;
        }
        ++delivered;
    });
    hub->publish(I::thermalInput(ThermalPressure::fair));
    hub->publish(I::thermalInput(ThermalPressure::nominal));
    hub->publish(I::thermalInput(ThermalPressure::serious));
    hub->publish(I::thermalInput(ThermalPressure::critical));
    // Cancelling must come before the gate opens; the other way round, the first handler could
    // return and let a queued event through.
    sub->cancel();
    gate.signal();
    loop.runUntilIdle();
    EXPECT_EQ(delivered.load(), 0);
    sub->cancel();  // a second call does nothing
}

TEST(SessionEvents, ObserverMayPublishAgain) {
    auto hub = SessionEvents::make([] { return 0.0; });
    std::vector<K> seen;
    hub->setReportObserver([&](const std::vector<K>& kinds) {
        for (const auto& k : kinds) {
            seen.push_back(k);
            // Publishing from inside the observer re-enters the hub, so a non-recursive lock held
            // around the observer call would hang here. The nested report contains no armed kind,
            // which ends the recursion.
            if (k.kind == K::Case::armed) hub->publish(I::thermalInput(ThermalPressure::fair));
        }
    });
    hub->publish(I::armed(ArmSessionMode::oneClose, false));
    EXPECT_EQ(seen, (std::vector<K>{K::armedIn(ArmSessionMode::oneClose), K::thermalChanged(ThermalPressure::fair)}));
}

}  // namespace
