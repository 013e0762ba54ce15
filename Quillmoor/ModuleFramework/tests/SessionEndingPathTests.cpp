/*
 * Tests the decisions of SessionEndingPath::run against a fake host whose state is a handful of
 * flags. One test walks a table of states and checks the outcome, the host calls, the log and
 * whether the completion ran. The other follows a deferred request through two turns of a hand-run
 * queue until it disarms.
 */
#include "Quillmoor/ModuleFramework/SessionEndingPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct FakeHost {
    bool armed = false, paused = false, ending = false, inTransition = false;
    // These are the answers of disarm and endPaused: false means the work is not confirmed, which
    // run reports as restorePending without calling the completion.
    bool disarmConfirms = true, pausedSettles = true;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    std::vector<std::function<void()>> mainQueue;

    SessionEndingPath path() {
        SessionEndingPath p;
        p.isArmed = [this] { return armed; };
        p.isPaused = [this] { return paused; };
        p.isEnding = [this] { return ending; };
        p.disarm = [this](const ArmEndReason& r) {
            calls.push_back("disarm " + r.logName());
            // An unconfirmed disarm leaves the session armed.
            if (disarmConfirms) armed = false;
            return disarmConfirms;
        };
        p.endPaused = [this](const ArmEndReason& r) {
            calls.push_back("endPaused " + r.logName());
            // The pause ends whatever the answer; false says only that something is still to be
            // restored.
            paused = false;
            return pausedSettles;
        };
        p.isInCoreTransition = [this] { return inTransition; };
        p.later = [this](std::function<void()> job) { mainQueue.push_back(std::move(job)); };
        p.log = [this](const std::string& line) { log.push_back(line); };
        return p;
    }
};

const ArmEndReason timer = ArmEndReason::of(ArmEndReason::Case::sleepTimer);

// The rows fill this by position, and six flags in a row share one type, so swapping two still
// compiles. In the table they read armed, paused, ending, inTransition, disarmConfirms,
// pausedSettles.
struct Case {
    const char* name;
    bool armed, paused, ending, inTransition, disarmConfirms, pausedSettles;
    SessionEndingOutcome outcome;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    bool completionRuns;
};

TEST(SessionEndingPath, DecidesInOrder) {
    const std::string p = "session ending path (sleepTimer): ";
    // The order shows in the rows with more than one flag set. Without a session, a transition
    // makes no difference: the answer is noSession and nothing is queued. With ending and
    // inTransition both set, refused wins over deferred.
    const std::vector<Case> cases = {
        {"no session", false, false, false, false, true, true, SessionEndingOutcome::noSession, {}, {}, false},
        {"no session, even mid-transition", false, false, false, true, true, true, SessionEndingOutcome::noSession, {}, {}, false},
        {"refused inside a pre-ending hook, before anything else", true, false, true, true, true, true,
         SessionEndingOutcome::refused, {}, {p + "refused inside a pre-ending hook"}, false},
        {"deferred mid-transition", true, false, false, true, true, true, SessionEndingOutcome::deferred, {},
         {p + "deferred until the core's handling finishes"}, false},
        {"armed and confirmed", true, false, false, false, true, true, SessionEndingOutcome::ended,
         {"disarm sleepTimer"}, {p + "disarming toward sleep"}, true},
        {"armed, clear not confirmed", true, false, false, false, false, true, SessionEndingOutcome::restorePending,
         {"disarm sleepTimer"}, {p + "disarming toward sleep", p + "flag clear still failing after retry; flag may persist"}, false},
        {"paused and settled", false, true, false, false, true, true, SessionEndingOutcome::ended,
         {"endPaused sleepTimer"}, {}, true},
        {"paused, restoration owed", false, true, false, false, true, false, SessionEndingOutcome::restorePending,
         {"endPaused sleepTimer"}, {p + "paused session ended; restoration still pending"}, false},
    };
    for (const auto& tc : cases) {
        // A new host for each row, as a run changes the flags and adds to the lists.
        FakeHost host;
        host.armed = tc.armed; host.paused = tc.paused; host.ending = tc.ending;
        host.inTransition = tc.inTransition; host.disarmConfirms = tc.disarmConfirms; host.pausedSettles = tc.pausedSettles;
        bool completed = false;
        EXPECT_EQ(host.path().run(timer, [&] { completed = true; }), tc.outcome) << tc.name;
        EXPECT_EQ(host.calls, tc.calls) << tc.name;
        EXPECT_EQ(host.log, tc.log) << tc.name;
        EXPECT_EQ(completed, tc.completionRuns) << tc.name;
    }
}

TEST(SessionEndingPath, DeferredRequestRunsAgainOnTheMainQueueWithTheSameReasonAndCompletion) {
    FakeHost host;
    host.armed = true;
    host.inTransition = true;
    int completed = 0;
    // A reason with a number in it, so the final call "disarm idle 15" proves that the job kept
    // the reason it was given.
    auto reason = ArmEndReason::idle(15);
    EXPECT_EQ(host.path().run(reason, [&] { ++completed; }), SessionEndingOutcome::deferred);
    ASSERT_EQ(host.mainQueue.size(), 1u);

    // Still in a transition on the next turn: defers again.
    auto job = host.mainQueue[0];
    // Cleared before the job runs, so a size of one afterwards can only mean that the job queued
    // itself again.
    host.mainQueue.clear();
    job();
    ASSERT_EQ(host.mainQueue.size(), 1u);
    EXPECT_EQ(completed, 0);

    host.inTransition = false;
    job = host.mainQueue[0];
    host.mainQueue.clear();
    job();
    EXPECT_TRUE(host.mainQueue.empty());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disarm idle 15"}));
    // Three passes through the path, the first call and two queued ones, give one completion,
    // since a deferral does not call it.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(host.log.back(), "session ending path (idle 15): disarming toward sleep");
}

}  // namespace
