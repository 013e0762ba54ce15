/*
 * Checks the bookkeeping done over snapshots of agent threads: counting them, logging what changed
 * between snapshots, and following a fixed group until it settles. The helper builds every thread
 * with literal times, and each log or cohort call gets its own "now", so no clock is involved. The
 * log and cohort tests call record or observe repeatedly on one object, so an expectation depends
 * on all the calls before it and their order matters.
 */
#include <gtest/gtest.h>

#include "AgentMonitor/Summary/AgentCohort.h"
#include "AgentMonitor/Summary/AgentSummary.h"

namespace {

using A = AgentActivity;

// The session is the part of the thread id after the provider, so "a" is later seen as "claude:a".
AgentThread thread(std::string session, A a, double since = 0, bool sub = false, bool background = false) {
    return AgentThread(AgentProvider::claude, std::move(session), std::nullopt, std::nullopt, a, since, sub, background);
}

TEST(AgentSummary, CountsAndLine) {
    EXPECT_EQ(AgentSummary(std::vector<AgentThread>{}).line(), "running 0 waiting 0 stopped 0 background 0 subagents 0/0");
    EXPECT_EQ(AgentSummary(std::vector<AgentThread>{}), AgentSummary());
    // Threads a and b give running 2 and c gives waiting 1. Thread d runs too, but its background
    // flag moves it to the background count. The subagents e, f and g stay out of the first four
    // counts, so stopped is 0 although f and g have stopped; 1/3 means one of three is still busy.
    AgentSummary s({thread("a", A::running()), thread("b", A::running()),
                    thread("c", A::waiting(WaitReason::input)), thread("d", A::running(), 0, false, true),
                    thread("e", A::waiting(WaitReason::approval), 0, true),
                    thread("f", A::stopped(StopReason::finished), 0, true),
                    thread("g", A::stopped(StopReason::exited), 0, true)});
    EXPECT_EQ(s.line(), "running 2 waiting 1 stopped 0 background 1 subagents 1/3");
    // Thread e waits for approval but is a subagent, so that reason has no key at all. Map
    // equality would also fail on a key with a zero count.
    EXPECT_EQ(s.waitingByReason, (std::map<WaitReason, std::int64_t>{{WaitReason::input, 1}}));

    AgentSummary w({thread("a", A::waiting(WaitReason::input)), thread("b", A::waiting(WaitReason::input)),
                    thread("c", A::waiting(WaitReason::approval)), thread("d", A::stopped(StopReason::failed))});
    EXPECT_EQ(w.waiting, 3);
    EXPECT_EQ(w.stopped, 1);
    // The counts by reason add up to the waiting total: 2 + 1 = 3.
    EXPECT_EQ(w.waitingByReason,
              (std::map<WaitReason, std::int64_t>{{WaitReason::input, 2}, {WaitReason::approval, 1}}));
}

TEST(AgentTransitionLog, RecordsAppearancesChangesAndDepartures) {
    AgentTransitionLog log(500);
    // Nothing was recorded before, so both threads count as appearances. They are stamped with
    // their own since of 20, not with the current time of 100.
    auto first = log.record({thread("b", A::running(), 20), thread("a", A::running(), 20)}, 100);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].threadId, "claude:a");  // equal times in id order
    EXPECT_EQ(first[0].from, std::nullopt);
    EXPECT_EQ(first[0].at, 20);
    // Only the current time differs from the last call, and that alone is no transition.
    EXPECT_TRUE(log.record({thread("b", A::running(), 20), thread("a", A::running(), 20)}, 101).empty());
    EXPECT_EQ(log.transitions().size(), 2u);

    // Thread b changes its activity and thread a changes only its background flag. The result is
    // in time order, 95 before 102, so b comes first here although a has the smaller id.
    auto change = log.record({thread("b", A::waiting(WaitReason::input), 95), thread("a", A::running(), 20, false, true)}, 102);
    ASSERT_EQ(change.size(), 2u);
    EXPECT_EQ(change[0].threadId, "claude:b");
    EXPECT_EQ(change[0].from, A::running());
    EXPECT_EQ(change[0].to, A::waiting(WaitReason::input));
    EXPECT_EQ(change[0].at, 95);
    EXPECT_EQ(change[1].threadId, "claude:a");  // background flag alone: stamped now, from equals to
    EXPECT_EQ(change[1].from, change[1].to);
    EXPECT_EQ(change[1].at, 102);

    // A thread missing from the snapshot has departed: it has no new activity, takes the current
    // time as its stamp and keeps the background flag it was last seen with.
    auto gone = log.record({thread("b", A::waiting(WaitReason::input), 95)}, 103);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].to, std::nullopt);
    EXPECT_EQ(gone[0].at, 103);
    EXPECT_TRUE(gone[0].isBackgroundOnly);
    // A departure is reported once, not again for each snapshot that lacks the thread.
    EXPECT_TRUE(log.record({thread("b", A::waiting(WaitReason::input), 95)}, 104).empty());
    // After its departure a thread starts afresh, so its return is an appearance with no previous
    // activity.
    auto back = log.record({thread("b", A::waiting(WaitReason::input), 95), thread("a", A::running(), 105)}, 105);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].from, std::nullopt);
}

TEST(AgentTransitionLog, CapacityKeepsTheNewest) {
    // A capacity below one is raised to one.
    EXPECT_EQ(AgentTransitionLog(0).capacity(), 1);
    EXPECT_EQ(AgentTransitionLog(-5).capacity(), 1);
    AgentTransitionLog log(3);
    std::vector<AgentThread> five;
    // Ids run from e down to a while since runs from 0 to 4, so trimming by id would keep
    // different entries than trimming by time.
    for (int i = 0; i < 5; ++i) five.push_back(thread(std::string(1, char('e' - i)), A::running(), i));
    // The capacity limits the stored log, not the returned list, which still holds all five.
    auto out = log.record(five, 10);
    EXPECT_EQ(out.size(), 5u);
    ASSERT_EQ(log.transitions().size(), 3u);
    // Times 0 and 1 were dropped; 2, 3 and 4 remain, oldest first.
    EXPECT_EQ(log.transitions()[0].at, 2);
    EXPECT_EQ(log.transitions()[2].at, 4);
}

TEST(AgentCohort, MembersAreTheBusyThreadsInIdOrder) {
    std::vector<AgentThread> snap{thread("c", A::running()), thread("b", A::stopped(StopReason::finished)),
                                  thread("a", A::waiting(WaitReason::input), 0, true)};
    // The last argument decides whether subagents join. Thread a is one, so it is a member here
    // and not in the second cohort; b has stopped and joins neither.
    AgentCohort withSubs(snap, 50, true);
    ASSERT_EQ(withSubs.members.size(), 2u);
    EXPECT_EQ(withSubs.members[0].threadId, "claude:a");
    EXPECT_EQ(withSubs.members[1].threadId, "claude:c");
    AgentCohort top(snap, 50, false);
    ASSERT_EQ(top.members.size(), 1u);
    EXPECT_EQ(top.members[0].initialActivity, A::running());

    AgentCohort empty({}, 1, false);
    // With no members there is nothing left to wait for, so an empty cohort is settled from the
    // start.
    EXPECT_TRUE(empty.isSettled());
    EXPECT_TRUE(empty.receipt(2).entries.empty());
    EXPECT_TRUE(empty.receipt(2).allSettled());
}

TEST(AgentCohort, ObservationFollowsEachMember) {
    AgentCohort c({thread("a", A::running(), 10), thread("b", A::waiting(WaitReason::input), 10)}, 50, false);
    // A stops at 60; b vanishes.
    c.observe({thread("a", A::stopped(StopReason::finished), 60), thread("late", A::running(), 61)}, 70);
    // Membership is fixed at construction, so the newcomer "late" is not added.
    EXPECT_EQ(c.members.size(), 2u);
    // A member that is seen stopped ends at the thread's own time, 60, not at the observation
    // time, 70.
    EXPECT_EQ(c.members[0].endedAt, 60);
    // A vanished member offers no activity or time of its own, so it is taken as exited at the
    // observation time.
    EXPECT_EQ(c.members[1].activity, A::stopped(StopReason::exited));
    EXPECT_EQ(c.members[1].since, 70);
    EXPECT_EQ(c.members[1].endedAt, 70);
    EXPECT_TRUE(c.members[1].isGone);
    EXPECT_TRUE(c.isSettled());
    auto receipt = c.receipt(80);
    EXPECT_TRUE(receipt.allSettled());
    EXPECT_EQ(receipt.entries[1].stopReason, StopReason::exited);
    EXPECT_EQ(receipt.entries.size(), 2u);

    // Missing again: stamped once. Stopped again later: the first stop time stays.
    c.observe({thread("a", A::stopped(StopReason::finished), 75)}, 90);
    EXPECT_EQ(c.members[1].since, 70);
    EXPECT_EQ(c.members[1].endedAt, 70);
    EXPECT_EQ(c.members[0].endedAt, 60);
    // Unlike the end time, since follows the newer stop.
    EXPECT_EQ(c.members[0].since, 75);

    // Resumes: active again.
    c.observe({thread("a", A::running(), 95)}, 95);
    // Running again clears the end time. That one member is enough to make the cohort unsettled,
    // although b is still gone.
    EXPECT_EQ(c.members[0].endedAt, std::nullopt);
    EXPECT_FALSE(c.isSettled());
    EXPECT_FALSE(c.receipt(96).allSettled());
    EXPECT_EQ(c.receipt(96).entries[0].stopReason, std::nullopt);
}

}  // namespace
