/*
 * Pins down the session vocabulary: the log texts of end reasons, the thermal mappings, and the
 * kinds SessionEventTracker returns for sequences of inputs. The tracker tests are mostly tables
 * of steps passed to run, which applies them in order to one tracker. What a step yields depends
 * on the steps before it, so reordering a table changes its meaning.
 */
#include <gtest/gtest.h>

#include "Quillmoor/Arming/SessionEventTracker.h"
#include "Quillmoor/Arming/SessionTypes.h"

namespace {

using A = ArmEndReason;
using S = SessionEndReason;
using K = SessionEventKind;
using I = SessionEventInput;

TEST(SessionEndReason, MapsFromArmEndReasonAndLogs) {
    struct Row { ArmEndReason arm; std::string armLog; std::string sessionLog; };
    // The two logs differ on purpose in some rows: the session text drops the detail of
    // finishWork, and disarmed becomes "user" while sleepInterrupted becomes "slept".
    const std::vector<Row> rows = {
        {A::idle(15), "idle 15", "idle 15"},
        {A::finishWork("both finished"), "finishWork both finished", "finishWork"},
        {A::batteryBudget(40), "batteryBudget 40", "batteryBudget 40"},
        {A::selfArmEnded("armOnWifi", "Home"), "selfArmEnded armOnWifi", "selfArmEnded armOnWifi"},
        {A::module("render-watch", "done"), "module render-watch", "module render-watch"},
        {A::of(A::Case::disarmed), "disarmed", "user"},
        {A::of(A::Case::sleepInterrupted), "sleepInterrupted", "slept"},
        {A::of(A::Case::lidOpened), "lidOpened", "lidOpened"},
        {A::of(A::Case::sleepUntilReset), "sleepUntilReset", "sleepUntilReset"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.arm.logName(), r.armLog);
        EXPECT_EQ(S::from(r.arm).description(), r.sessionLog);
    }
}

TEST(ThermalPressure, MapsProcessStatesAndRawValues) {
    EXPECT_EQ(Thermal::fromProcessState(0), ThermalPressure::nominal);
    EXPECT_EQ(Thermal::fromProcessState(3), ThermalPressure::critical);
    // A state outside the known ones maps to unknown, and unknown counts as hot below, so an
    // unreadable state is handled with caution.
    EXPECT_EQ(Thermal::fromProcessState(7), ThermalPressure::unknown);
    EXPECT_EQ(Thermal::fromRaw("serious"), ThermalPressure::serious);
    EXPECT_EQ(Thermal::fromRaw("Serious"), std::nullopt);
    EXPECT_FALSE(Thermal::isHot(ThermalPressure::fair));
    EXPECT_TRUE(Thermal::isHot(ThermalPressure::unknown));
}

struct Step {
    SessionEventInput input;
    std::vector<SessionEventKind> expected;
};

// The tracker is taken by value, so each call without one starts from a fresh state. The times run
// 100, 101, 102 and so on.
void run(const std::vector<Step>& steps, SessionEventTracker tracker = {}) {
    double at = 100;
    int n = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(tracker.apply(step.input, at), step.expected) << "step " << n;
        at += 1;
        ++n;
    }
}

const S lidOpenedReason = S::of(S::Case::lidOpened);
const S heat = S::of(S::Case::heat);

// An end caused by the lid opening reports lidOpened, sessionEnded and disarmed in that order.
// When the disarm comes first, the later lidOpened input adds nothing; when the lid input comes
// first, the disarm has only its own kind left to report.
TEST(SessionEventTracker, OneCloseSessionAroundTheLid) {
    run({
        {I::armed(ArmSessionMode::oneClose, false), {K::armedIn(ArmSessionMode::oneClose)}},
        {I::lidEdge(true, true, false), {K::lidEdge(true, true, false)}},
        {I::lidClosed(true), {K::of(K::Case::lidClosed)}},
        {I::lidEdge(false, true, false), {K::lidEdge(false, true, false)}},
        {I::disarmed(lidOpenedReason), {K::of(K::Case::lidOpened), K::sessionEnded(lidOpenedReason), K::disarmed(lidOpenedReason)}},
        {I::lidOpened(), {}},
    });
    // The lid input before the session's end gives the same kinds.
    run({
        {I::armed(ArmSessionMode::oneClose, true), {K::armedIn(ArmSessionMode::oneClose), K::of(K::Case::lidClosed)}},
        {I::lidOpened(), {K::of(K::Case::lidOpened), K::sessionEnded(lidOpenedReason)}},
        {I::disarmed(lidOpenedReason), {K::disarmed(lidOpenedReason)}},
    });
}

// The empty rows show the starting state: not armed, thermal nominal, no restore pending. The
// second lidEdge is dropped although its other two arguments differ, because its first is still
// true. A power reading with no level is still news the first time.
TEST(SessionEventTracker, DropsRepeatsAndInputsThatChangeNothing) {
    run({
        {I::disarmed(S::of(S::Case::user)), {}},
        {I::lidOpened(), {}},
        {I::armed(ArmSessionMode::persistent, false), {K::armedIn(ArmSessionMode::persistent)}},
        {I::armed(ArmSessionMode::persistent, false), {}},
        {I::armed(ArmSessionMode::persistent, true), {K::of(K::Case::lidClosed)}},
        {I::modeChanged(ArmSessionMode::persistent), {}},
        {I::modeChanged(ArmSessionMode::oneClose), {K::armedIn(ArmSessionMode::oneClose)}},
        {I::lidEdge(true, true, false), {K::lidEdge(true, true, false)}},
        {I::lidEdge(true, false, true), {}},
        {I::thermalInput(ThermalPressure::nominal), {}},
        {I::thermalInput(ThermalPressure::fair), {K::thermalChanged(ThermalPressure::fair)}},
        {I::powerInput({std::nullopt, false, false}), {K::powerChanged({std::nullopt, false, false})}},
        {I::restorePendingInput(false), {}},
        {I::restorePendingInput(true), {K::restorePendingChanged(true)}},
    });
}

// The closed lid is remembered silently while nothing is armed and reported only after the armed
// kind.
TEST(SessionEventTracker, LidKnownClosedBeforeArming) {
    run({
        {I::lidClosed(true), {}},
        {I::armed(ArmSessionMode::oneClose, true), {K::armedIn(ArmSessionMode::oneClose), K::of(K::Case::lidClosed)}},
    });
}

// closedPartEnded uses up the sessionEnded report, so the disarm that follows gives disarmed
// alone, whatever its reason.
TEST(SessionEventTracker, ClosedPartEndsOnceBeforeTheSession) {
    run({
        {I::armed(ArmSessionMode::persistent, true), {K::armedIn(ArmSessionMode::persistent), K::of(K::Case::lidClosed)}},
        {I::closedPartEnded(S::of(S::Case::slept)), {K::sessionEnded(S::of(S::Case::slept))}},
        {I::closedPartEnded(S::of(S::Case::slept)), {}},
        {I::disarmed(heat), {K::disarmed(heat)}},
    });
    // Without a closedPartEnded before it, the same disarm has to report both kinds.
    SessionEventTracker t;
    t.apply(I::armed(ArmSessionMode::persistent, true), 1);
    EXPECT_EQ(t.apply(I::disarmed(heat), 2), (std::vector<K>{K::sessionEnded(heat), K::disarmed(heat)}));
    EXPECT_TRUE(t.snapshot.lidClosed);  // only a lid-opened end clears it
}

// A didWake(true) after didWake(false) is still reported, but the reverse is dropped. willSleep
// starts a new round, so the next wake is heard again.
TEST(SessionEventTracker, WakesAreReportedOncePerSleep) {
    run({
        {I::didWake(false), {K::didWake(false)}},
        {I::didWake(true), {K::didWake(true)}},
        {I::didWake(true), {}},
        {I::willSleep(true, true, false), {K::willSleep(true, true, false)}},
        {I::didWake(true), {K::didWake(true)}},
        {I::didWake(false), {}},
    });
}

}  // namespace
