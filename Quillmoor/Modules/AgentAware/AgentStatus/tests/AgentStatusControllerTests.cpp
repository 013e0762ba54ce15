/*
 * Drives the controller against a fake agent service and a test loop. Each `onChange` is recorded
 * with the state visible at that moment, so the tests check both how often changes are reported
 * and that the subscription and `latest` already agree when they are.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusController.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

class AgentStatusControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = AgentStatusController::make();
        controller->onChange = [this] {
            changes.push_back({controller->isActive(), controller->latest.threads.size()});
        };
    }
    // Runs the loop dry, so handlers have been called on return. The assertion needs a monitor to
    // have been started and, if it fails, leaves only this helper.
    void publish(std::vector<AgentThread> threads) {
        ASSERT_TRUE(fake.last);
        fake.last->publish(std::move(threads));
        loop.runUntilIdle();
    }
    std::vector<AgentThread> two() {
        return {thread("a", AgentActivity::running(), 1), thread("b", AgentActivity::waiting(WaitReason::input), 2)};
    }

    // Members go in reverse order: the controller before the service it may be subscribed to, and
    // the loop after both.
    Dispatch::TestLoop loop;
    FakeAgentService fake;
    std::shared_ptr<AgentStatusController> controller;
    // (subscribed, thread count) at each onChange.
    std::vector<std::pair<bool, size_t>> changes;
};

TEST_F(AgentStatusControllerTest, OnFollowsTheServiceAndOffEmptiesAtOnce) {
    controller->setActive(true);
    ASSERT_TRUE(controller->isActive());
    ASSERT_TRUE(fake.last && fake.last->running) << "turning on starts the monitor";
    EXPECT_TRUE(changes.empty()) << "nothing to report before the first scan";

    publish(two());
    EXPECT_EQ(controller->latest.threads.size(), 2u);
    controller->setActive(true);
    EXPECT_EQ(fake.service->handlers.size(), 1u) << "on while on subscribes once";

    controller->setActive(false);
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(fake.last->running) << "the last subscriber leaving stops the monitor";
    EXPECT_EQ(controller->latest, AgentActivityUpdate::empty());
    // A second off must add no entry, which the exact list below proves: one from the publish, one
    // from the first off.
    controller->setActive(false);
    EXPECT_EQ(changes, (std::vector<std::pair<bool, size_t>>{{true, 2}, {false, 0}}));
}

// The other subscriber starts the monitor and the publish happens before the controller joins, so
// the single entry can only come from `setActive` handing over the stored update.
TEST_F(AgentStatusControllerTest, JoiningARunningMonitorReportsTheLatestAsOn) {
    auto other = fake.service->subscribe([](const AgentActivityUpdate&) {});
    publish(two());
    controller->setActive(true);
    // Reported during setActive, with the subscription already kept.
    EXPECT_EQ(changes, (std::vector<std::pair<bool, size_t>>{{true, 2}}));
    controller->setActive(false);
    EXPECT_TRUE(fake.last->running) << "another subscriber keeps the monitor";
    other->cancel();
}

TEST_F(AgentStatusControllerTest, ARoundUnderWayWhenTurnedOffDoesNotBringActivityBack) {
    controller->setActive(true);
    // Another feature's handler in the same round turns the module off.
    auto other = fake.service->subscribe([this](const AgentActivityUpdate& u) {
        // Waits for a round with threads, so an earlier empty update can't turn the module off too
        // soon.
        if (!u.threads.empty()) controller->setActive(false);
    });
    publish(two());
    EXPECT_FALSE(controller->isActive());
    // Whichever handler ran first, the round must not leave its two threads behind after the
    // switch-off.
    EXPECT_EQ(controller->latest, AgentActivityUpdate::empty());
    other->cancel();
}

}  // namespace
