/*
 * Exercises the policy as a plain value, with no helper or timer: each row sets a starting state,
 * makes one call and compares the action and the state left behind. The usual path goes from idle
 * through raising to raised, then through handingBack to idle. A hand-back that does not settle
 * goes to unsettled, and from there either unsettledConfirmed or retryUnsettled moves it on. The
 * remaining tests cover the pure functions that limit the speed, build the write lists and judge
 * replies and fan modes.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostPolicy.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

using Phase = FanBoostPolicy::Phase;
using R = HelperSettingResult;

// Sets the fields directly, so a row can start in a state without replaying the calls that lead
// there. The fields not set here, raisingPercent and unsettledHandBacks among them, keep their
// defaults.
FanBoostPolicy at(Phase phase, bool owes = false, int raisedPercent = 0, bool holdOff = false) {
    FanBoostPolicy p;
    p.phase = phase;
    p.owesHandBack = owes;
    p.raisedPercent = raisedPercent;
    p.holdOffAfterHandBack = holdOff;
    return p;
}

// A raise owes a hand-back from the moment it starts, before a reply arrives, because the write
// may reach the fans even if its answer is lost. raised is the level already in force:
// raisingTo(100, 70) is a step up from 70 still waiting for its reply.
FanBoostPolicy raisingTo(int percent, int raised = 0) {
    auto p = at(Phase::raising, true, raised);
    p.raisingPercent = percent;
    return p;
}

// Raises wait for the helper, and so does a hand-back owed from idle, but a raised policy that is
// no longer wanted starts its hand-back even with the helper away. Rows in raising, handingBack
// and unsettled return none: the step in progress has to finish through its own call first.
TEST(FanBoostPolicy, EvaluateTable) {
    struct Row {
        const char* name;
        FanBoostPolicy before;
        bool wants;
        int percent;
        bool ready;
        FanBoostAction action;
        FanBoostPolicy after;
    };
    const std::vector<Row> rows = {
        {"idle and wanted raises", at(Phase::idle), true, 70, true, FanBoostAction::raise, raisingTo(70)},
        {"idle and wanted waits for the helper", at(Phase::idle), true, 70, false, FanBoostAction::none, at(Phase::idle)},
        {"idle owing hands back", at(Phase::idle, true), false, 100, true, FanBoostAction::handBack, at(Phase::handingBack, true)},
        {"idle owing waits for the helper", at(Phase::idle, true), false, 100, false, FanBoostAction::none, at(Phase::idle, true)},
        {"idle with nothing owed stays", at(Phase::idle), false, 100, true, FanBoostAction::none, at(Phase::idle)},
        {"raising waits", raisingTo(100), false, 100, true, FanBoostAction::none, raisingTo(100)},
        {"raised at 70, 50 wanted: never lowered", at(Phase::raised, true, 70), true, 50, true, FanBoostAction::none,
         at(Phase::raised, true, 70)},
        {"raised at 70, 100 wanted: raised further", at(Phase::raised, true, 70), true, 100, true, FanBoostAction::raise,
         raisingTo(100, 70)},
        {"raised higher waits for the helper", at(Phase::raised, true, 70), true, 100, false, FanBoostAction::none,
         at(Phase::raised, true, 70)},
        {"raised and unwanted hands back without the helper", at(Phase::raised, true, 100), false, 100, false,
         FanBoostAction::handBack, at(Phase::handingBack, true, 100)},
        {"handing back waits", at(Phase::handingBack, true), true, 100, true, FanBoostAction::none, at(Phase::handingBack, true)},
        {"held off while wanted", at(Phase::heldOff, true), true, 100, true, FanBoostAction::none, at(Phase::heldOff, true)},
        {"held off, unwanted, owing: hands back", at(Phase::heldOff, true), false, 100, true, FanBoostAction::handBack,
         at(Phase::handingBack, true)},
        {"held off, unwanted, nothing owed: idle", at(Phase::heldOff), false, 100, true, FanBoostAction::none, at(Phase::idle)},
        {"held off, unwanted, helper away: idle and owing", at(Phase::heldOff, true), false, 100, false, FanBoostAction::none,
         at(Phase::idle, true)},
        {"unsettled waits", at(Phase::unsettled, true), false, 100, true, FanBoostAction::none, at(Phase::unsettled, true)},
    };
    for (const auto& row : rows) {
        auto p = row.before;
        EXPECT_EQ(p.evaluate(row.wants, row.percent, row.ready), row.action) << row.name;
        // Compares the whole state, so a call that returns the right action but also changes a
        // field the row does not mention fails as well.
        EXPECT_EQ(p, row.after) << row.name << ": " << caseName(p.phase);
    }
}

// The debt is dropped only when the hand-back settled. A settled one also resets the failure
// count, from 3 to 0 in the first row, while an unsettled one adds to it, from 2 to 3. A true
// result means the policy has already moved to raising and owes again, so the caller has to send
// that raise.
TEST(FanBoostPolicy, HandBackFinishedTable) {
    struct Row {
        const char* name;
        FanBoostPolicy before;
        bool settled, wants;
        bool ready;
        bool raiseAgain;
        Phase phase;
        bool owes, holdOff;
        std::int64_t unsettled;
    };
    auto handing = [](bool holdOff, std::int64_t unsettled = 0) {
        // Starts with 100 raised, so the later check for 0 proves that settling cleared it.
        auto p = at(Phase::handingBack, true, 100, holdOff);
        p.unsettledHandBacks = unsettled;
        return p;
    };
    const std::vector<Row> rows = {
        {"settled, unwanted: idle", handing(false, 3), true, false, true, false, Phase::idle, false, false, 0},
        {"settled, still wanted: raises again", handing(false), true, true, true, true, Phase::raising, true, false, 0},
        {"settled, wanted, helper away: idle", handing(false), true, true, false, false, Phase::idle, false, false, 0},
        {"settled with hold-off while wanted: held off", handing(true), true, true, true, false, Phase::heldOff, false, false, 0},
        {"settled with hold-off, unwanted: idle", handing(true), true, false, true, false, Phase::idle, false, false, 0},
        {"unsettled counts and keeps owing", handing(false, 2), false, false, true, false, Phase::unsettled, true, false, 3},
        {"unsettled keeps the hold-off", handing(true), false, true, true, false, Phase::unsettled, true, true, 1},
        {"not handing back: nothing", at(Phase::raised, true, 100), true, false, true, false, Phase::raised, true, false, 0},
    };
    for (const auto& row : rows) {
        auto p = row.before;
        EXPECT_EQ(p.handBackFinished(row.settled, row.wants, 80, row.ready), row.raiseAgain) << row.name;
        EXPECT_EQ(p.phase, row.phase) << row.name;
        EXPECT_EQ(p.owesHandBack, row.owes) << row.name;
        EXPECT_EQ(p.holdOffAfterHandBack, row.holdOff) << row.name;
        EXPECT_EQ(p.unsettledHandBacks, row.unsettled) << row.name;
        // The last row is not handing back, so the call is ignored there and its raised percent
        // stays.
        if (row.settled && row.before.phase == Phase::handingBack) {
            EXPECT_EQ(p.raisedPercent, 0) << row.name;
        }
        if (row.raiseAgain) {
            EXPECT_EQ(p.raisingPercent, 80) << row.name;
        }
    }
}

TEST(FanBoostPolicy, HandBackOverflowIsAFault) {
    auto p = at(Phase::handingBack, true);
    // One more unsettled hand-back would pass the largest value. Signed overflow is undefined in
    // C++, so the policy has to throw before the addition instead of wrapping.
    p.unsettledHandBacks = INT64_MAX;
    EXPECT_THROW(p.handBackFinished(false, false, 100, true), std::overflow_error);
}

// A raise the helper refused asks for a hold-off; an unconfirmed hand-back
// after it must not lose it, or the confirmation raises straight back into
// the refusing helper.
TEST(FanBoostPolicy, HoldOffSurvivesAnUnconfirmedHandBack) {
    struct Row {
        const char* name;
        bool holdOff, wants;
        FanBoostAction confirmedAction;
        Phase confirmedPhase;
        FanBoostAction retryAction;
        Phase retryPhase;
    };
    // Confirmation ends the debt, so a wanted boost may be raised again at once, unless a hold-off
    // parks it in heldOff. A retry has no such proof: it repeats the hand-back when the boost is
    // unwanted or held off, and otherwise raises, which leaves the debt in place.
    const std::vector<Row> rows = {
        {"hold-off, still wanted", true, true, FanBoostAction::none, Phase::heldOff, FanBoostAction::handBack, Phase::handingBack},
        {"hold-off, unwanted", true, false, FanBoostAction::none, Phase::idle, FanBoostAction::handBack, Phase::handingBack},
        {"no hold-off, still wanted", false, true, FanBoostAction::raise, Phase::raising, FanBoostAction::raise, Phase::raising},
        {"no hold-off, unwanted", false, false, FanBoostAction::none, Phase::idle, FanBoostAction::handBack, Phase::handingBack},
    };
    for (const auto& row : rows) {
        auto handing = at(Phase::handingBack, true, 100, row.holdOff);
        ASSERT_FALSE(handing.handBackFinished(false, row.wants, 100, true));
        // Both outcomes start from copies of the same unsettled state, so the confirmation cannot
        // affect the retry checked after it.
        auto confirmed = handing;
        EXPECT_EQ(confirmed.unsettledConfirmed(row.wants, 100, true), row.confirmedAction) << row.name;
        EXPECT_EQ(confirmed.phase, row.confirmedPhase) << row.name;
        EXPECT_EQ(confirmed.unsettledHandBacks, 0) << row.name;
        EXPECT_FALSE(confirmed.holdOffAfterHandBack) << row.name;
        auto retried = handing;
        EXPECT_EQ(retried.retryUnsettled(row.wants, 100, true), row.retryAction) << row.name;
        EXPECT_EQ(retried.phase, row.retryPhase) << row.name;
        EXPECT_TRUE(retried.owesHandBack) << row.name;
    }
    // Outside unsettled both calls change nothing, so a late answer to a fan mode check cannot
    // disturb a policy that has moved on.
    auto idle = at(Phase::idle, true);
    EXPECT_EQ(idle.unsettledConfirmed(false, 100, true), FanBoostAction::none);
    EXPECT_EQ(idle.retryUnsettled(false, 100, true), FanBoostAction::none);
    EXPECT_EQ(idle, at(Phase::idle, true));
}

// The limit applies when the setting is read: a stored 10 reads as 30 and a stored 250 as 100.
// With nothing stored the result is 100.
TEST(FanBoostPolicy, SpeedSettingIsLimited) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    EXPECT_EQ(fanBoostSpeed(*defaults), 100);
    const std::vector<std::pair<int, int>> rows = {{10, 30}, {30, 30}, {70, 70}, {100, 100}, {250, 100}};
    for (const auto& [stored, read] : rows) {
        defaults->set(fanBoostSpeedKey, std::int64_t{stored});
        EXPECT_EQ(fanBoostSpeed(*defaults), read) << stored;
    }
}

// Below 100 the argument is percent * 10 + fan, so 70 percent gives 700 for fan 0 and 701 for fan
// 1. At 100 a separate request carries only the fan number. A percent under the allowed range,
// such as 20, also becomes full speed, so a bad value errs towards more cooling.
TEST(FanBoostPolicy, WriteLists) {
    using W = std::vector<FanBoostWrite>;
    const auto speed = SMCWriteRequest::fanSpeed, full = SMCWriteRequest::fanFullSpeed;
    EXPECT_EQ(fanBoostRaiseWrites(30), (W{{speed, 300}, {speed, 301}}));
    EXPECT_EQ(fanBoostRaiseWrites(70), (W{{speed, 700}, {speed, 701}}));
    EXPECT_EQ(fanBoostRaiseWrites(99), (W{{speed, 990}, {speed, 991}}));
    EXPECT_EQ(fanBoostRaiseWrites(100), (W{{full, 0}, {full, 1}}));
    EXPECT_EQ(fanBoostRaiseWrites(20), (W{{full, 0}, {full, 1}}));
    EXPECT_EQ(fanBoostHandBackWrites(), (W{{SMCWriteRequest::fanAutomatic, 0}, {SMCWriteRequest::fanAutomatic, 1}}));
}

// One engaged fan is enough for a raise to count as taken, since that fan then has to be handed
// back. Settling is stricter: a single missing or failed reply spoils it. An invalidRequest beside
// a restored does not, or a one-fan Mac would never settle. An empty list is neither taken nor
// settled.
TEST(FanBoostPolicy, ReplyJudgements) {
    using L = std::vector<FanBoostReply>;
    const std::optional<R> none;
    struct Row {
        L replies;
        bool took, settled;
    };
    const std::vector<Row> rows = {
        {{R::engaged, none}, true, false},
        {{R::refused, R::engaged}, true, false},
        {{R::refused, R::refused}, false, false},
        {{R::restored, R::invalidRequest}, false, true},  // a one-fan Mac
        {{R::alreadyAtTarget, R::nothingToRestore}, false, true},
        {{R::keptUserChange, R::unsupported}, false, true},
        {{R::restored, none}, false, false},
        {{R::restored, R::failed}, false, false},
        {{}, false, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(fanBoostRaiseTook(rows[i].replies), rows[i].took) << i;
        EXPECT_EQ(fanBoostHandBackSettled(rows[i].replies), rows[i].settled) << i;
    }
    // Needs both a speed write and invalidRequest for every reply. The same replies to the full
    // speed request do not count, nor does a list in which one fan was refused.
    EXPECT_TRUE(fanBoostHelperPredatesSpeed(fanBoostRaiseWrites(70), {R::invalidRequest, R::invalidRequest}));
    EXPECT_FALSE(fanBoostHelperPredatesSpeed(fanBoostRaiseWrites(100), {R::invalidRequest, R::invalidRequest}));
    EXPECT_FALSE(fanBoostHelperPredatesSpeed(fanBoostRaiseWrites(70), {R::refused, R::invalidRequest}));
}

// Only as many modes as the fan count are required, so one fan with {0, none} passes while two
// fans with the same readings do not. A count of zero or an unreadable one fails even when both
// modes read 0: missing information is never taken as proof that the fans are back.
TEST(FanBoostPolicy, EveryFanAutomatic) {
    using M = std::vector<std::optional<std::int64_t>>;
    const std::optional<std::int64_t> none;
    EXPECT_TRUE(fanBoostEveryFanAutomatic(2, M{0, 0}));
    EXPECT_TRUE(fanBoostEveryFanAutomatic(1, M{0, none}));
    EXPECT_FALSE(fanBoostEveryFanAutomatic(2, M{1, 0}));
    EXPECT_FALSE(fanBoostEveryFanAutomatic(2, M{0, none}));
    EXPECT_FALSE(fanBoostEveryFanAutomatic(2, M{0}));
    EXPECT_FALSE(fanBoostEveryFanAutomatic(0, M{0, 0}));
    EXPECT_FALSE(fanBoostEveryFanAutomatic(none, M{0, 0}));
}

}  // namespace
