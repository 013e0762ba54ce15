// The wake bookkeeping: which call goes out when, what each reply leaves
// behind, and the retries after the helper comes back.

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetWakeState.h"

#include <gtest/gtest.h>

namespace {

using State = SleepUntilResetWakeState;
using Call = State::Call;
using Applied = State::Applied;
using R = HelperWakeResult;

const Time::Date d1 = Time::Date::fromUnix(1'800'000'600);
const Time::Date d2 = Time::Date::fromUnix(1'800'003'600);

// Runs a whole cycle, because finish only records a reply when nextCall has put a call in flight.
// The result has d applied, nothing in flight and no stall.
State confirmed(Time::Date d) {
    State s;
    s.want(d);
    s.nextCall();
    s.finish(R::scheduled);
    return s;
}

}  // namespace

TEST(SleepUntilResetWakeState, CallsFollowWhatIsWantedAndWhatIsApplied) {
    State s;
    EXPECT_EQ(s.nextCall(), std::nullopt);
    s.want(d1);
    // nextCall is more than a query: it also records the call in inFlight, which is why asking
    // again yields nothing until finish.
    EXPECT_EQ(s.nextCall(), Call::schedule(d1));
    EXPECT_EQ(s.inFlight, Call::schedule(d1));
    EXPECT_EQ(s.nextCall(), std::nullopt) << "one call at a time";
    // Another date while the first is in flight: asked for after the reply.
    s.want(d2);
    // A reply is credited to the date that was in flight, not to the one wanted now. So d1 becomes
    // applied while d2 is wanted, and that difference produces the next call, a new schedule with
    // no cancel in between.
    EXPECT_FALSE(s.finish(R::scheduled));
    EXPECT_EQ(s.applied, Applied::scheduled(d1));
    EXPECT_EQ(s.nextCall(), Call::schedule(d2));
    s.finish(R::scheduled);
    s.want(d2);
    EXPECT_EQ(s.nextCall(), std::nullopt) << "the same date again is quiet";
    s.want(std::nullopt);
    EXPECT_EQ(s.nextCall(), Call::cancel());
    // Having nothing to cancel counts as a successful cancel. Comparing with State{} then checks
    // that no flag or date is left over.
    EXPECT_TRUE(s.finish(R::nothingToCancel));
    EXPECT_EQ(s, State{});
    EXPECT_FALSE(s.finish(R::cancelled)) << "nothing in flight";
    EXPECT_EQ(s, State{});
}

TEST(SleepUntilResetWakeState, EachReplyLeavesItsMark) {
    struct Case {
        const char* name;
        State before;
        Call call;
        // An empty reply means that no usable answer came, which is kept apart from R::failed.
        SleepUntilResetWakeReply reply;
        Applied applied;
        // While stalled, nextCall stays silent even though what is wanted and what is applied
        // differ.
        bool stalled;
        // The expected return of finish. In this table it is true exactly where applied ends as
        // none, so a stalled refusal can also return true.
        bool cleared;
    };
    // The starting state decides how a refusal is read: invalidTime leaves none when nothing was
    // scheduled before, but unknown when d1 was, since that wake may still exist.
    State fresh;
    State scheduled = confirmed(d1);
    const std::vector<Case> cases = {
        {"cancel confirmed", scheduled, Call::cancel(), R::cancelled, Applied::none(), false, true},
        {"nothing to cancel", scheduled, Call::cancel(), R::nothingToCancel, Applied::none(), false, true},
        {"cancel answered scheduled", scheduled, Call::cancel(), R::scheduled, Applied::unknown(), true, false},
        {"cancel failed", scheduled, Call::cancel(), R::failed, Applied::unknown(), true, false},
        {"cancel without a reply", scheduled, Call::cancel(), std::nullopt, Applied::unknown(), true, false},
        {"schedule confirmed", fresh, Call::schedule(d2), R::scheduled, Applied::scheduled(d2), false, false},
        {"first schedule refused for its time", fresh, Call::schedule(d2), R::invalidTime, Applied::none(), true, true},
        {"first schedule failed", fresh, Call::schedule(d2), R::failed, Applied::none(), true, true},
        {"unsupported", fresh, Call::schedule(d2), R::unsupported, Applied::none(), true, true},
        {"schedule answered cancelled", fresh, Call::schedule(d2), R::cancelled, Applied::unknown(), true, false},
        {"schedule without a reply", fresh, Call::schedule(d2), std::nullopt, Applied::unknown(), true, false},
        // The daemon keeps the earlier wake when it refuses a time, and may
        // keep it when it fails: the module must not forget it.
        {"reschedule refused for its time", scheduled, Call::schedule(d2), R::invalidTime, Applied::unknown(), true, false},
        {"reschedule failed", scheduled, Call::schedule(d2), R::failed, Applied::unknown(), true, false},
        {"reschedule unsupported", scheduled, Call::schedule(d2), R::unsupported, Applied::none(), true, true},
    };
    for (const auto& c : cases) {
        State s = c.before;
        // The wanted date is derived from the expected call, so nextCall must arrive at that call
        // itself. A cancel only comes out because its rows start with d1 applied.
        s.want(c.call.kind == Call::Case::schedule ? std::optional<Time::Date>(c.call.date) : std::nullopt);
        ASSERT_EQ(s.nextCall(), c.call) << c.name;
        EXPECT_EQ(s.finish(c.reply), c.cleared) << c.name;
        EXPECT_EQ(s.applied, c.applied) << c.name;
        EXPECT_EQ(s.stalled, c.stalled) << c.name;
        EXPECT_EQ(s.inFlight, std::nullopt) << c.name;
    }
}

TEST(SleepUntilResetWakeState, ARefusalStaysStalledUntilAnotherDateIsWanted) {
    State s;
    s.want(d1);
    s.nextCall();
    s.want(d2);  // while the schedule of d1 is in flight
    // The refusal was for d1, yet it stalls the state as a whole, so d2 is not sent either.
    EXPECT_TRUE(s.finish(R::invalidTime));
    EXPECT_EQ(s.nextCall(), std::nullopt) << "the new date waits for another change";
    // Wanting d2 again is no change and leaves the stall in place.
    s.want(d2);
    EXPECT_EQ(s.nextCall(), std::nullopt);
    EXPECT_FALSE(s.retryAfterHelperBack()) << "a refusal is not retried when the helper comes back";
    // What counts is a change from the date wanted last. d1 lifts the stall because d2 was wanted,
    // even though d1 is the date that was refused.
    s.want(d1);
    EXPECT_EQ(s.nextCall(), Call::schedule(d1));
}

TEST(SleepUntilResetWakeState, ARefusedRescheduleStillCancelsTheEarlierWake) {
    State s = confirmed(d1);
    s.want(d2);
    s.nextCall();
    EXPECT_FALSE(s.finish(R::invalidTime));
    EXPECT_TRUE(s.mayHoldWake());
    // Dropping the date lifts the stall, and the unknown left by the refusal leads to a cancel.
    // Had applied become none, no call would go out and the d1 wake could remain.
    s.want(std::nullopt);
    EXPECT_EQ(s.nextCall(), Call::cancel());
    EXPECT_TRUE(s.finish(R::cancelled));
    EXPECT_FALSE(s.mayHoldWake());
}

TEST(SleepUntilResetWakeState, RetriesAfterTheHelperComesBack) {
    State s;
    s.want(d1);
    s.nextCall();
    s.finish(std::nullopt);
    EXPECT_EQ(s.nextCall(), std::nullopt);
    // The first attempt was not a retry, so its missing reply owes nothing yet.
    EXPECT_FALSE(s.retryOwedColdStart());
    ASSERT_TRUE(s.retryAfterHelperBack());
    EXPECT_FALSE(s.retryAfterHelperBack()) << "no longer stalled";
    EXPECT_EQ(s.nextCall(), Call::schedule(d1));
    // No reply to a retry made after the helper's return earns one more attempt, unlike the first
    // missing reply above.
    s.finish(std::nullopt);  // the helper's start swallowed the retry
    EXPECT_TRUE(s.coldStartRetryOwed);
    ASSERT_TRUE(s.retryOwedColdStart());
    EXPECT_FALSE(s.retryOwedColdStart()) << "owed once";
    EXPECT_EQ(s.nextCall(), Call::schedule(d1));
    s.finish(std::nullopt);
    // This bound keeps an unresponsive helper from being called in an endless loop.
    EXPECT_FALSE(s.coldStartRetryOwed) << "only a retry after the helper's return owes one";
}

TEST(SleepUntilResetWakeState, WhatTheRuntimeAsks) {
    State s;
    EXPECT_FALSE(s.mayHoldWake());
    EXPECT_FALSE(s.needsHelper());
    s.want(d1);
    s.nextCall();
    // A wake may exist as soon as the schedule is in flight, before any reply, and still may after
    // a missing one.
    EXPECT_TRUE(s.mayHoldWake());
    EXPECT_TRUE(s.needsHelper());
    s.finish(std::nullopt);
    EXPECT_TRUE(s.mayHoldWake());
    EXPECT_FALSE(s.needsHelper()) << "stalled";

    State launch;
    // From an idle state, a failed cancel at launch leaves applied unknown and stalled. Once the
    // helper is back, that unknown with no date wanted makes nextCall produce a cancel.
    EXPECT_TRUE(launch.launchCancelFailed());
    EXPECT_EQ(launch.applied, Applied::unknown());
    EXPECT_TRUE(launch.stalled);
    EXPECT_FALSE(launch.launchCancelFailed());
    ASSERT_TRUE(launch.retryAfterHelperBack());
    EXPECT_EQ(launch.nextCall(), Call::cancel());
    State wanting;
    wanting.want(d1);
    // With a date already wanted, the failed launch cancel is not taken up.
    EXPECT_FALSE(wanting.launchCancelFailed());
}

TEST(SleepUntilResetWakeState, RawRepliesAndTheJournalEntry) {
    EXPECT_EQ(wakeReplyFromRaw(1), R::scheduled);
    EXPECT_EQ(wakeReplyFromRaw(6), R::unsupported);
    // 0 and 7 lie just outside the accepted values 1 and 6, and are treated like a missing reply
    // instead of being cast to the enum.
    EXPECT_EQ(wakeReplyFromRaw(0), std::nullopt);
    EXPECT_EQ(wakeReplyFromRaw(7), std::nullopt);
    EXPECT_EQ(wakeReplyFromRaw(std::nullopt), std::nullopt);
    EXPECT_EQ(wakeReplyText(R::nothingToCancel), "nothingToCancel");
    EXPECT_EQ(wakeReplyText(std::nullopt), "no reply");

    EXPECT_EQ(nlohmann::json(SleepUntilResetJournalEntry{1'800'000'600}).dump(), R"({"unixSeconds":1800000600})");
    EXPECT_EQ(nlohmann::json::parse(R"({"unixSeconds":42})").get<SleepUntilResetJournalEntry>(), SleepUntilResetJournalEntry{42});
    // A missing key, a string and a fraction must all throw. The fraction needs its own check,
    // since nlohmann's plain integer conversion would turn 4.5 into 4 silently.
    for (const char* bad : {R"({})", R"({"unixSeconds":"42"})", R"({"unixSeconds":4.5})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<SleepUntilResetJournalEntry>(), nlohmann::json::exception) << bad;
}
