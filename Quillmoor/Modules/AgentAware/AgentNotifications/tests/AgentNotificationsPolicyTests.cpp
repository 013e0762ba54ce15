// The agent notifications policy: which changes of an agent make a
// notification, how standing ones lose their members, and how events close
// together share one notification.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsPolicy.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

using Policy = AgentNotificationsPolicy;
using Action = Policy::Action;
using Kind = Policy::Kind;

// Prepended to each alert's serial number, so the first alert of a policy is com.example.alerts.1.
// The tests below compare whole actions, identifier included.
const std::string prefix = "com.example.alerts.";

// The since value matters here, because a turn's length is counted from it and not from the time
// of the step that reports it.
AgentThread running(const std::string& s, double since, bool backgroundOnly = false) {
    return thread(s, AgentActivity::running(), since, AgentProvider::claude, false, backgroundOnly);
}
AgentThread waiting(const std::string& s, double since, WaitReason r = WaitReason::approval) {
    return thread(s, AgentActivity::waiting(r), since);
}
AgentThread stopped(const std::string& s, double since, StopReason r = StopReason::finished) {
    return thread(s, AgentActivity::stopped(r), since);
}
// Takes its thread by value, so the caller's thread stays as it was. The id is unchanged, which
// lets a test put a subagent in place of a main agent with the same id.
AgentThread subagent(AgentThread t) {
    t.isSubagent = true;
    return t;
}
// The thread id that alert members are expected to carry for a session name: "a" becomes
// "claude:a".
std::string id(const std::string& session) { return "claude:" + session; }

// A policy that has recorded `first` at time 0.
Policy primedWith(const std::vector<AgentThread>& first) {
    // The first step must be spent on recording, or the changes a test makes next would be
    // swallowed as the starting state. The check is EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    Policy p(prefix);
    EXPECT_TRUE(p.step(first, 0).empty());
    return p;
}

// The last field is the time of the step that posted the alert, not the since of its members; the
// merge window is measured from it.
Action post(const std::string& n, std::vector<Policy::Member> members, double at) {
    return Action::post({prefix + n, std::move(members), at});
}

TEST(AgentNotificationsPolicy, TheFirstSnapshotOnlyRecordsTheWorld) {
    Policy p(prefix);
    EXPECT_TRUE(p.step({waiting("a", 0), running("b", 0), stopped("c", 0)}, 0).empty());
    EXPECT_TRUE(p.primed);
    // Already waiting: not announced; still waiting next time: nothing new.
    EXPECT_TRUE(p.step({waiting("a", 0), running("b", 0), stopped("c", 0)}, 1).empty());
    // After a reset the world is recorded again, not announced.
    p.step({waiting("d", 2)}, 2);
    // "d" was unknown to a primed policy and already waiting, so it was posted as alert 1. The
    // reset has to return the removal, since the policy forgets the alert and could not withdraw
    // it later.
    EXPECT_EQ(p.reset(), std::vector<Action>{Action::remove(prefix + "1")});
    EXPECT_TRUE(p.step({waiting("a", 3), waiting("e", 3)}, 3).empty());
    // "a" and "e" were in the recording snapshot after the reset, so "f" alone is new. Its alert
    // is number 1 again because the reset also restarted the numbering.
    EXPECT_EQ(p.step({waiting("a", 3), waiting("e", 3), waiting("f", 4)}, 4),
              std::vector<Action>{post("1", {{id("f"), Kind::waiting(WaitReason::approval)}}, 4)});
}

TEST(AgentNotificationsPolicy, WhichChangesOfOneAgentNotify) {
    struct Case {
        const char* name;
        // With no value the policy is primed on an empty snapshot, so the agent is new to it
        // although the policy is past its silent first step.
        std::optional<AgentThread> before;  // recorded by the first snapshot
        AgentThread after;
        // The member expected in the single alert; no value means that the change must stay
        // silent.
        std::optional<Kind> member;
        bool inFront = false;
    };
    const auto approval = Kind::waiting(WaitReason::approval);
    // The two finish rows fix the limit as inclusive: a turn from 0 to 20 notifies, one from 0 to
    // 19.9 does not. Since each row is stepped at 100, measuring up to the step instead of the
    // stop would make the 19.9 s turn look 100 s long and notify.
    const std::vector<Case> cases{
        {"first seen waiting", std::nullopt, waiting("a", 5, WaitReason::input), Kind::waiting(WaitReason::input)},
        {"first seen stopped", std::nullopt, stopped("a", 50), std::nullopt},
        {"starts waiting", running("a", 0), waiting("a", 5), approval},
        {"waits again after a stop", stopped("a", 0), waiting("a", 5, WaitReason::dialog), Kind::waiting(WaitReason::dialog)},
        {"waits for something else", waiting("a", 0), waiting("a", 5, WaitReason::input), std::nullopt},
        {"finishes a 20 s turn", running("a", 0), stopped("a", 20), Kind::finished()},
        {"finishes a 19.9 s turn", running("a", 0), stopped("a", 19.9), std::nullopt},
        {"finishes background work", running("a", 0, true), stopped("a", 60), std::nullopt},
        {"stops straight from a wait", waiting("a", 0), stopped("a", 60), std::nullopt},
        {"is interrupted", running("a", 0), stopped("a", 60, StopReason::interrupted), std::nullopt},
        {"fails", running("a", 0), stopped("a", 60, StopReason::failed), std::nullopt},
        {"exits", running("a", 0), stopped("a", 60, StopReason::exited), std::nullopt},
        {"subagent starts waiting", subagent(running("a", 0)), subagent(waiting("a", 5)), std::nullopt},
        {"waits while its app is in front", running("a", 0), waiting("a", 5), std::nullopt, true},
        {"finishes while its app is in front", running("a", 0), stopped("a", 60), std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A fresh policy for each row keeps the rows independent, so an expected alert is number 1
        // in each.
        Policy p = c.before ? primedWith({*c.before}) : primedWith({});
        std::vector<std::string> asked;
        // Records whom the policy asks about as well as answering. For the two rows with the app
        // in front, one question and no action show that the answer silenced the alert, not some
        // earlier rule.
        const auto front = [&](const AgentThread& t) {
            asked.push_back(t.id);
            return c.inFront;
        };
        const auto actions = p.step({c.after}, 100, front);
        std::vector<Action> expected;
        if (c.member) expected.push_back(post("1", {{id("a"), *c.member}}, 100));
        EXPECT_EQ(actions, expected) << c.name;
        // The front is asked only about an agent that would be announced.
        EXPECT_EQ(asked.size(), c.member || c.inFront ? 1u : 0u) << c.name;
    }
}

TEST(AgentNotificationsPolicy, ATurnCountsFromItsStartThroughItsWaits) {
    Policy p = primedWith({running("a", 0)});
    // The wait interrupts the turn without ending it: the start at 0 must be kept for the stop
    // further down.
    EXPECT_EQ(p.step({waiting("a", 10)}, 10), std::vector<Action>{post("1", {{id("a"), Kind::waiting(WaitReason::approval)}}, 10)});
    // Running again takes away the reason for the alert, and its last member with it, so the alert
    // is withdrawn. Number 1 is not reused; the next alert is 2.
    EXPECT_EQ(p.step({running("a", 70)}, 70), std::vector<Action>{Action::remove(prefix + "1")});
    // 5 s after it ran again, 75 s after the turn began.
    EXPECT_EQ(p.step({stopped("a", 75)}, 75), std::vector<Action>{post("2", {{id("a"), Kind::finished()}}, 75)});

    // A thread first seen running has its turn counted from its `since`.
    Policy q = primedWith({});
    EXPECT_TRUE(q.step({running("b", 10)}, 10).empty());
    // The turn ran from 10 to 29, which is 19 s and one short of the limit. It uses up no number,
    // so the later alert is still 1.
    EXPECT_TRUE(q.step({stopped("b", 29)}, 29).empty());
    EXPECT_TRUE(q.step({running("b", 40)}, 40).empty());
    // The new turn began at 40 and lasts exactly 20 s, which is enough.
    EXPECT_EQ(q.step({stopped("b", 60)}, 60), std::vector<Action>{post("1", {{id("b"), Kind::finished()}}, 60)});
}

TEST(AgentNotificationsPolicy, StandingMembersLastWhileTheirReasonHolds) {
    Policy p = primedWith({running("a", 0), running("b", 0), running("c", 0)});
    // Two agents that begin to wait in the same snapshot share one alert, hence a single action.
    ASSERT_EQ(p.step({waiting("a", 30), waiting("b", 30), running("c", 0)}, 30).size(), 1u);
    // Must stop the test on failure, because alerts[0] is indexed below.
    ASSERT_EQ(p.alerts.size(), 1u);

    // Another reason keeps the member as it was.
    EXPECT_TRUE(p.step({waiting("a", 30, WaitReason::input), waiting("b", 30), running("c", 0)}, 31).empty());
    // The member keeps the reason it was announced with, although the thread now waits for input.
    EXPECT_EQ(p.alerts[0].members.front().kind, Kind::waiting(WaitReason::approval));

    // One runs again: the alert stays with the other, silently.
    EXPECT_TRUE(p.step({running("a", 32), waiting("b", 30), running("c", 0)}, 32).empty());
    // The member is dropped from the policy's own state although step returned no action, so what
    // was posted is not updated when an alert merely shrinks.
    EXPECT_EQ(p.alerts[0].members, (std::vector<Policy::Member>{{id("b"), Kind::waiting(WaitReason::approval)}}));

    // A subagent of the same id does not keep it alive.
    EXPECT_EQ(p.step({running("a", 32), subagent(waiting("b", 30)), running("c", 0)}, 33),
              std::vector<Action>{Action::remove(prefix + "1")});
    EXPECT_TRUE(p.alerts.empty());

    // A finished member stays while stopped; a new turn prunes it.
    ASSERT_EQ(p.step({running("a", 32), stopped("c", 40)}, 40).size(), 1u);
    // The stop still has its since of 40, so the same finish is not announced twice.
    EXPECT_TRUE(p.step({running("a", 32), stopped("c", 40)}, 50).empty());
    EXPECT_EQ(p.step({running("a", 32), running("c", 60)}, 60), std::vector<Action>{Action::remove(prefix + "2")});

    // Leaving the snapshots prunes it too; an empty snapshot prunes all.
    ASSERT_EQ(p.step({running("a", 32), stopped("c", 90)}, 90).size(), 1u);
    // "c" finished a 30 s turn, from 60 to 90, and got alert 3; its absence from the next snapshot
    // counts as the end of its reason.
    EXPECT_EQ(p.step({running("a", 32)}, 91), std::vector<Action>{Action::remove(prefix + "3")});
    ASSERT_EQ(p.step({waiting("a", 100)}, 100).size(), 1u);
    EXPECT_EQ(p.step({}, 101), std::vector<Action>{Action::remove(prefix + "4")});
}

TEST(AgentNotificationsPolicy, EventsWithinFourSecondsOfThePostShareIt) {
    struct Case {
        double gap;
        bool merged;
    };
    // The limit is inclusive: a gap of 4.0 s still merges, 4.1 s does not.
    for (const auto& c : std::vector<Case>{{3.0, true}, {4.0, true}, {4.1, false}, {5.0, false}}) {
        Policy p = primedWith({running("a", 0), running("b", 0)});
        const double t0 = 100, t1 = t0 + c.gap;
        ASSERT_EQ(p.step({waiting("a", t0), running("b", 0)}, t0),
                  std::vector<Action>{post("1", {{id("a"), Kind::waiting(WaitReason::approval)}}, t0)});
        const auto second = p.step({waiting("a", t0), waiting("b", t1, WaitReason::input)}, t1);
        if (c.merged) {
            // An update carries the full member list, the earlier member first, under the old
            // identifier. It also keeps t0 as its time, which is what stops later merges from
            // stretching the window.
            EXPECT_EQ(second, std::vector<Action>{Action::update(
                                  {prefix + "1",
                                   {{id("a"), Kind::waiting(WaitReason::approval)}, {id("b"), Kind::waiting(WaitReason::input)}},
                                   t0})})
                << c.gap;
        } else {
            // The second alert holds "b" alone; "a" stays with alert 1, which still stands.
            EXPECT_EQ(second, std::vector<Action>{post("2", {{id("b"), Kind::waiting(WaitReason::input)}}, t1)}) << c.gap;
        }
    }

    // The window runs from the first post, not from the last merge.
    Policy p = primedWith({running("a", 0), running("b", 0), running("c", 0)});
    p.step({waiting("a", 100), running("b", 0), running("c", 0)}, 100);
    EXPECT_EQ(p.step({waiting("a", 100), waiting("b", 103), running("c", 0)}, 103).front().kind, Action::Case::update);
    // 106 is 3 s after the merge but 6 s after the post at 100, so "c" gets an alert of its own.
    EXPECT_EQ(p.step({waiting("a", 100), waiting("b", 103), waiting("c", 106)}, 106).front().kind, Action::Case::post);
}

TEST(AgentNotificationsPolicy, OneSnapshotCollectsInSinceOrderAndRemovesBeforeItPosts) {
    Policy p = primedWith({running("a", 0), running("b", 0), running("c", 0)});
    // "b" leads with the earliest since, 5. "a" and "c" tie at 7 and come in id order, although
    // the snapshot lists "c" first.
    EXPECT_EQ(p.step({waiting("c", 7), waiting("b", 5), waiting("a", 7)}, 10),
              std::vector<Action>{post("1",
                                       {{id("b"), Kind::waiting(WaitReason::approval)},
                                        {id("a"), Kind::waiting(WaitReason::approval)},
                                        {id("c"), Kind::waiting(WaitReason::approval)}},
                                       10)});
    // All three run again while a fourth starts waiting long after.
    EXPECT_EQ(p.step({running("a", 20), running("b", 20), running("c", 20), waiting("d", 30)}, 30),
              (std::vector<Action>{Action::remove(prefix + "1"), post("2", {{id("d"), Kind::waiting(WaitReason::approval)}}, 30)}));
}

TEST(AgentNotificationsPolicy, ResetWithdrawsEveryAlertAndNumbersStartAgain) {
    Policy p = primedWith({running("a", 0), running("b", 0)});
    p.step({waiting("a", 10), running("b", 0)}, 10);
    // 10 s after the first post the merge window is over, so two alerts stand when the reset
    // comes.
    p.step({waiting("a", 10), waiting("b", 20)}, 20);
    // Removals come in the order the alerts were posted.
    EXPECT_EQ(p.reset(), (std::vector<Action>{Action::remove(prefix + "1"), Action::remove(prefix + "2")}));
    EXPECT_TRUE(p.alerts.empty() && p.known.empty() && p.turnStart.empty());
    EXPECT_FALSE(p.primed);
    EXPECT_EQ(p.serial, 0);
    // The prefix must survive the reset, because later identifiers are still built from it.
    EXPECT_EQ(p.idPrefix, prefix);
    EXPECT_TRUE(p.reset().empty());
    // This step primes the policy again; without it the wait at 31 would be recorded in silence.
    p.step({running("a", 30)}, 30);
    EXPECT_EQ(p.step({waiting("a", 31)}, 31), std::vector<Action>{post("1", {{id("a"), Kind::waiting(WaitReason::approval)}}, 31)});
}

TEST(AgentNotificationsPolicy, KindsKeepTheirByte) {
    // Each kind must come back from its byte unchanged, and 5 is the first value refused.
    // Renumbering the kinds would change what an already stored or sent byte means.
    for (std::uint8_t raw = 0; raw <= 4; ++raw) EXPECT_EQ(Kind::fromRaw(raw)->raw(), raw);
    EXPECT_FALSE(Kind::fromRaw(5));
    EXPECT_EQ(Kind::waiting(WaitReason::other).raw(), 3);
    EXPECT_TRUE(Kind::finished().isFinished());
    EXPECT_EQ(Kind::waiting(WaitReason::input).waitReason(), WaitReason::input);
}

}  // namespace
