/*
 * These tests drive the service through a fake monitor. The first subscription starts the monitor,
 * a publish queues a change on the test loop, and running the loop delivers it to the handlers.
 * Nothing published reaches a handler until the loop runs, so the order of publishing, cancelling
 * and running the loop is what several tests are about. The last two tests need neither loop nor
 * monitor: they check how limits from two sources are merged and how a host name maps to an
 * application.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

// The loop is declared before the fake service and so outlives it at teardown.
class AgentActivityServiceTest : public ::testing::Test {
protected:
    Dispatch::TestLoop loop;
    FakeAgentService fake;
    AgentActivityService& service() { return *fake.service; }

    std::vector<AgentThread> working() { return {thread("a", AgentActivity::running(), 10)}; }
};

// The monitor's lifetime follows the number of subscriptions, not one subscriber: cancelling `a`
// leaves it running for `b`, and cancelling `b` stops it and clears the state.
TEST_F(AgentActivityServiceTest, TheMonitorRunsWhileAnySubscriptionIsHeld) {
    std::vector<size_t> first, second;
    auto a = service().subscribe([&](const AgentActivityUpdate& u) { first.push_back(u.threads.size()); });
    ASSERT_TRUE(fake.last && fake.last->running);
    EXPECT_TRUE(first.empty()) << "a subscriber that starts the monitor waits for its first scan";

    fake.last->publish(working());
    loop.runUntilIdle();
    auto b = service().subscribe([&](const AgentActivityUpdate& u) { second.push_back(u.threads.size()); });
    EXPECT_EQ(second, std::vector<size_t>{1}) << "a late subscriber gets the latest update before subscribe returns";
    EXPECT_EQ(fake.made, 1);

    a->cancel();
    EXPECT_TRUE(service().monitor);
    // Published after `a` was cancelled, so `first` stays at {1} while `second` grows to {1, 0}.
    fake.last->publish({});
    loop.runUntilIdle();
    EXPECT_EQ(first, std::vector<size_t>{1});
    EXPECT_EQ(second, (std::vector<size_t>{1, 0}));

    // No turn of the loop follows: an explicit cancel takes effect before it returns.
    b->cancel();
    EXPECT_FALSE(service().monitor);
    EXPECT_FALSE(fake.last->running);
    EXPECT_EQ(service().latest, AgentActivityUpdate::empty());
    EXPECT_TRUE(service().log.transitions().empty());
    EXPECT_TRUE(service().handlers.empty());
}

// The same list is published three times. It gives one transition at first, none when repeated,
// and one again after the restart. Had the old list survived the stop, the last count would be 0.
// The exact vector also shows that `b`, which starts a new monitor, gets no call on subscribing.
TEST_F(AgentActivityServiceTest, ARestartRecordsTransitionsAgainstAnEmptyList) {
    std::vector<size_t> transitions;
    auto a = service().subscribe([&](const AgentActivityUpdate& u) { transitions.push_back(u.transitions.size()); });
    fake.last->publish(working());
    loop.runUntilIdle();
    fake.last->publish(working());
    loop.runUntilIdle();
    a->cancel();
    auto b = service().subscribe([&](const AgentActivityUpdate& u) { transitions.push_back(u.transitions.size()); });
    fake.last->publish(working());
    loop.runUntilIdle();
    EXPECT_EQ(transitions, (std::vector<size_t>{1, 0, 1}));
    EXPECT_EQ(fake.made, 2);
}

// The change comes from the first monitor but is delivered while the second one runs. Checking
// merely that some monitor is running would let it through to `b`, so a stopped monitor's changes
// have to be told apart.
TEST_F(AgentActivityServiceTest, AChangeQueuedBeforeTheStopReachesNobody) {
    int calls = 0;
    auto a = service().subscribe([&](const AgentActivityUpdate&) { ++calls; });
    fake.last->publish(working());  // queued on the main queue, not yet delivered
    a->cancel();
    auto b = service().subscribe([&](const AgentActivityUpdate&) { ++calls; });  // a new monitor
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(service().latest, AgentActivityUpdate::empty());
}

// Dropping the handle differs from cancelling it: the monitor is still there right after the reset
// and goes once the loop has run.
TEST_F(AgentActivityServiceTest, AReleasedSubscriptionUnsubscribesOnTheNextTurn) {
    auto a = service().subscribe([](const AgentActivityUpdate&) {});
    a.reset();
    EXPECT_TRUE(service().monitor) << "the release is handed to the main queue";
    loop.runUntilIdle();
    EXPECT_FALSE(service().monitor);
}

// `b` joins a running monitor and sees 0 threads at once. The published round then gives 1 to one
// handler, which cancels both, and the other handler sees 0 instead of the stale list.
TEST_F(AgentActivityServiceTest, AHandlerThatEndsTheLastSubscriptionLeavesTheOthersTheEmptyUpdate) {
    std::shared_ptr<AgentActivitySubscription> a, b;
    std::vector<size_t> seen;
    const auto handler = [&](const AgentActivityUpdate& u) {
        seen.push_back(u.threads.size());
        // Needed because `b`'s first call happens inside its subscribe, when `a` is already set:
        // without this return, `a` would be cancelled before the publish.
        if (u.threads.empty()) return;
        if (a) a->cancel();
        if (b) b->cancel();
    };
    a = service().subscribe(handler);
    b = service().subscribe(handler);
    fake.last->publish(working());
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 0})) << "b got the latest at once, then the round";
    EXPECT_FALSE(service().monitor);
}

TEST_F(AgentActivityServiceTest, UpdatesCarryTheMonitorsAccountsAndTheServiceTime) {
    AgentActivityUpdate got;
    auto a = service().subscribe([&](const AgentActivityUpdate& u) { got = u; });
    AgentAccountUsage usage;
    usage.account = AgentAccount(AgentProvider::codex, "/home/u/.codex");
    // The usages are set before the publish so that they belong to the change being delivered.
    fake.last->usages = {usage};
    // Moves the clock past the time of subscribing, so an update stamped with that earlier time
    // would fail the comparison below.
    loop.clock().advance(5);
    fake.last->publish(working());
    loop.runUntilIdle();
    EXPECT_EQ(got.accounts, fake.last->usages);
    EXPECT_EQ(got.at, Time::now().sinceReferenceDate);
    EXPECT_EQ(got.summary.running, 1);
    EXPECT_EQ(service().currentThreads(), working());
}

// The two times are swapped on the way: this helper takes reached before resets, while the
// constructor takes the reset first and the reached time last.
AgentLimit limit(AgentProvider provider, const std::string& scope, double reachedAt, double resetsAt,
                 const std::string& thread = "t") {
    return AgentLimit(provider, thread, scope, resetsAt, AgentLimit::Window::fiveHour, reachedAt);
}

// Limits of the same provider and scope compete for one place. The tie rows for ordering use "/x"
// and "/z" so that sorting by scope alone, or keeping the source order, would give the wrong
// result.
TEST(AgentActivityLimits, MergeKeepsOnePerAccountAndOrdersByReset) {
    struct Case {
        const char* name;
        std::vector<AgentLimit> fromAccounts;
        std::vector<AgentLimit> fromThreads;
        std::vector<AgentLimit> expected;
    };
    // Provider and scope are fixed so these limits collide, and the thread id "acc" or "thr" shows
    // which source won.
    const auto claude = [](double reached, double resets, const std::string& t = "t") {
        return limit(AgentProvider::claude, "/c", reached, resets, t);
    };
    const std::vector<Case> cases = {
        {"the later reached wins", {claude(10, 100, "acc")}, {claude(20, 50, "thr")}, {claude(20, 50, "thr")}},
        {"equal reach: the later reset wins", {claude(10, 100, "acc")}, {claude(10, 200, "thr")}, {claude(10, 200, "thr")}},
        {"an exact tie keeps the account usage's", {claude(10, 100, "acc")}, {claude(10, 100, "thr")},
         {claude(10, 100, "acc")}},
        {"equal resets order by account key", {limit(AgentProvider::codex, "/x", 1, 100)},
         {limit(AgentProvider::claude, "/z", 1, 100)},
         {limit(AgentProvider::claude, "/z", 1, 100), limit(AgentProvider::codex, "/x", 1, 100)}},
        {"sooner reset first", {limit(AgentProvider::claude, "/a", 1, 300)}, {limit(AgentProvider::codex, "/b", 1, 200)},
         {limit(AgentProvider::codex, "/b", 1, 200), limit(AgentProvider::claude, "/a", 1, 300)}},
    };
    for (const auto& c : cases) {
        // The same kind of limit is wrapped once as an account's usage and once as a thread's,
        // since the merge takes both lists.
        std::vector<AgentAccountUsage> usages;
        for (const auto& l : c.fromAccounts) {
            AgentAccountUsage u;
            u.account = AgentAccount(l.provider, l.scope);
            u.limit = l;
            usages.push_back(u);
        }
        std::vector<AgentThread> threads;
        for (const auto& l : c.fromThreads) {
            auto t = thread(l.threadId, AgentActivity::stopped(StopReason::failed), 0, l.provider);
            t.limit = l;
            threads.push_back(t);
        }
        EXPECT_EQ(AgentActivityService::mergeLimits(threads, usages), c.expected) << c.name;
    }
}

TEST(AgentActivityApps, DesktopHostsMapToTheirApplications) {
    // The match is exact, including case: "Codex Desktop" is known and "codex desktop" is not. An
    // unknown host and a missing one both give nothing.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {"claude-desktop", "com.anthropic.claudefordesktop"},
        {"Codex Desktop", "com.openai.codex"},
        {"codex_work_desktop", "com.openai.codex"},
        {"codex desktop", std::nullopt},
        {"terminal", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(agentAppBundleIdentifier(host), expected) << host.value_or("none");
}

}  // namespace
