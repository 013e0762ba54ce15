// The wake plan and the hold after a wake, as tables over a fixed clock.

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetPlan.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A whole Unix second, so that wake times are easy to read.
const Time::Date now = Time::Date::fromUnix(1'800'000'000);

// The last two arguments mark a subagent and a background-only thread, neither of which counts as
// a working agent in the watch or the hold.
AgentThread agent(const std::string& session, AgentActivity activity, bool subagent = false, bool background = false) {
    AgentThread t(AgentProvider::claude, session, std::nullopt, std::nullopt, activity, 0, subagent, background);
    return t;
}

AgentThread onLimit(const std::string& session, double resetsIn) {
    auto t = agent(session, AgentActivity::stopped(StopReason::failed));
    t.limit = AgentLimit(AgentProvider::claude, t.id, "me", (now + resetsIn).sinceReferenceDate, AgentLimit::Window::fiveHour, 0);
    return t;
}

AgentLimit resetIn(double seconds, const std::string& scope = "me") {
    return AgentLimit(AgentProvider::claude, "", scope, (now + seconds).sinceReferenceDate, AgentLimit::Window::fiveHour, 0);
}

// Turns wakes into seconds after now, so the tables can state them as plain offsets.
std::vector<double> leads(const std::vector<Time::Date>& wakes) {
    std::vector<double> out;
    for (const auto& w : wakes) out.push_back(w - now);
    return out;
}

}  // namespace

// Each wake comes 60 s after its reset, and resets close to the first one of a group share the
// wake of the group's last. In the chain, 1000 and 1200 give 1260; 1400 is 400 s from 1000, so it
// opens a new group with 1600 and gives 1660. Measured from the neighbour instead, all four would
// fall together at 1660.
TEST(SleepUntilResetPlan, WakeTimesKeepTheHelpersWindowAndClusterFromTheFirstReset) {
    struct Case {
        const char* name;
        std::vector<double> resets;
        std::vector<double> carried;
        std::vector<double> wakes;
    };
    // Both ends of the window are tested on the wake, not the reset: a reset at 691140 wakes at
    // 691200, which is exactly eight days and still allowed, while 691141 is dropped. Rounding
    // goes up, so 99.25 + 60 = 159.25 becomes 160. Carried dates are wakes already and get no
    // further minute.
    const std::vector<Case> cases = {
        {"a minute after the reset", {3600}, {}, {3660}},
        {"resets close together share the later wake", {1000, 1200, 1500}, {}, {1260, 1560}},
        {"a chain 200 s apart splits every other step", {1000, 1200, 1400, 1600}, {}, {1260, 1660}},
        {"one second on both wakes once", {5000, 5000}, {}, {5060}},
        {"unsorted limits", {9000, 3000}, {}, {3060, 9060}},
        {"the first second of the window", {0}, {}, {60}},
        {"already past", {-30}, {}, {}},
        {"the last second of the window", {691140}, {}, {691200}},
        {"a second beyond it", {691141}, {}, {}},
        {"a fraction of a second rounds up", {99.25}, {}, {160}},
        {"carried dates already hold their minute", {3600}, {7200}, {3660, 7200}},
    };
    for (const auto& c : cases) {
        std::vector<AgentLimit> limits;
        for (double r : c.resets) limits.push_back(resetIn(r));
        std::vector<Time::Date> carried;
        for (double d : c.carried) carried.push_back(now + d);
        EXPECT_EQ(leads(SleepUntilResetPlan::wakeTimes(limits, carried, now)), c.wakes) << c.name;
    }
}

// Converting a double that no integer can hold, or NaN, is undefined in C++, so such dates have to
// go before any rounding to whole seconds. The third limit shows that they do not take a good one
// with them: 600 still gives 660.
TEST(SleepUntilResetPlan, DatesOutsideAnyIntegerAreDropped) {
    auto huge = resetIn(0);
    huge.resetsAt = 1e300;
    auto nan = resetIn(0);
    nan.resetsAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(leads(SleepUntilResetPlan::wakeTimes({huge, nan, resetIn(600)}, {}, now)), std::vector<double>{660});
}

// Each row that yields no plan breaks one condition of the first row, which has a watched agent
// stopped on a limit, nobody else working and a reset far enough ahead.
TEST(SleepUntilResetPlan, APlanNeedsAWatchedAgentStoppedOnALimitAndNothingWorking) {
    // The watch is taken while "a" runs. In the rows "a" has since stopped, so it is the watch
    // that remembers it was working; "b" is unknown to it.
    const SleepUntilResetWatch watchedA(std::vector<AgentThread>{agent("a", AgentActivity::running())});
    struct Case {
        const char* name;
        SleepUntilResetWatch watch;
        std::vector<AgentThread> threads;
        std::vector<double> resets;
        std::optional<std::vector<double>> wakes;
    };
    // An agent waiting on the user blocks a plan just as a running one does, but a running
    // subagent does not. The first wake must also be far enough away: 10 + 60 = 70 s gives no plan
    // at all, even with a later wake at 7260, while 240 + 60 = 300 s is enough.
    const std::vector<Case> cases = {
        {"the watched agent hit its limit", watchedA, {onLimit("a", 300)}, {300}, std::vector<double>{360}},
        {"no threads", watchedA, {}, {300}, std::nullopt},
        {"an empty watch", {}, {onLimit("a", 300)}, {300}, std::nullopt},
        {"the watched agent stopped for another reason", watchedA,
         {agent("a", AgentActivity::stopped(StopReason::finished))}, {300}, std::nullopt},
        {"an agent nobody watched hit the limit", watchedA, {onLimit("b", 300)}, {300}, std::nullopt},
        {"another agent still waits on the user", watchedA,
         {onLimit("a", 300), agent("b", AgentActivity::waiting(WaitReason::approval))}, {300}, std::nullopt},
        {"another agent still runs", watchedA, {onLimit("a", 300), agent("b", AgentActivity::running())}, {300}, std::nullopt},
        {"a running subagent does not count", watchedA,
         {onLimit("a", 300), agent("b", AgentActivity::running(), true)}, {300}, std::vector<double>{360}},
        {"no limit within the window", watchedA, {onLimit("a", 300)}, {-100}, std::nullopt},
        {"the first wake only 70 s away", watchedA, {onLimit("a", 10)}, {10, 7200}, std::nullopt},
        {"the first wake exactly 300 s away", watchedA, {onLimit("a", 240)}, {240, 7200}, std::vector<double>{300, 7260}},
    };
    for (const auto& c : cases) {
        std::vector<AgentLimit> limits;
        // The size is read before the push, so the limits of a row get the scopes s0, s1 and so on
        // and stand for different accounts.
        for (double r : c.resets) limits.push_back(resetIn(r, "s" + std::to_string(limits.size())));
        const auto plan = SleepUntilResetPlan::make(c.watch, c.threads, limits, now);
        // Checked fatally before the wakes are compared, because reading *c.wakes of a row that
        // expects no plan would be undefined.
        ASSERT_EQ(plan.has_value(), c.wakes.has_value()) << c.name;
        if (plan) {
            EXPECT_EQ(leads(plan->wakes), *c.wakes) << c.name;
        }
    }
}

// Waiting for an approval counts as working, since the agent has unfinished work. Stopped agents,
// subagents and background-only threads are left out. Members are named by provider and session,
// as in "claude:run".
TEST(SleepUntilResetPlan, TheWatchTakesOnlyWorkingThreads) {
    const SleepUntilResetWatch watch(std::vector<AgentThread>{
        agent("run", AgentActivity::running()), agent("wait", AgentActivity::waiting(WaitReason::approval)),
        agent("stop", AgentActivity::stopped(StopReason::finished)), agent("sub", AgentActivity::running(), true),
        agent("bg", AgentActivity::running(), false, true)});
    EXPECT_EQ(watch.members, (std::set<std::string>{"claude:run", "claude:wait"}));
}

TEST(SleepUntilResetPlan, LaterWakesAndPhases) {
    const SleepUntilResetPlan plan{{now + 100, now + 200, now + 300}};
    // Strictly later: the wake at the given moment is the one that just fired and must not be
    // planned again.
    EXPECT_EQ(plan.wakesAfter(now + 100), (std::vector<Time::Date>{now + 200, now + 300}));
    EXPECT_TRUE(plan.wakesAfter(now + 300).empty());

    const SleepUntilResetHold hold{now};
    EXPECT_TRUE(SleepUntilResetPhase::awake(plan, hold).holdsMacAwake());
    // A planned phase keeps the Mac awake only if it carries a hold. The hold is also part of
    // equality, so two planned phases that differ just in it are different phases.
    EXPECT_TRUE(SleepUntilResetPhase::planned(plan, now, hold).holdsMacAwake());
    EXPECT_FALSE(SleepUntilResetPhase::planned(plan, now, std::nullopt).holdsMacAwake());
    EXPECT_FALSE(SleepUntilResetPhase::asleep(plan).holdsMacAwake());
    EXPECT_FALSE(SleepUntilResetPhase::idle().holdsMacAwake());
    EXPECT_NE(SleepUntilResetPhase::planned(plan, now, hold), SleepUntilResetPhase::planned(plan, now, std::nullopt));
    EXPECT_EQ(SleepUntilResetPhase::planned(plan, now, std::nullopt).name(), std::string("planned"));
}

namespace {

// All three share the session "a", so a list of updates built from them tells the story of one
// agent.
const AgentThread running = agent("a", AgentActivity::running());
const AgentThread waiting = agent("a", AgentActivity::waiting(WaitReason::approval));
const AgentThread stopped = agent("a", AgentActivity::stopped(StopReason::finished));

// A hold that woke at `now`, fed (offset, threads) updates, decided at `decideAt`.
SleepUntilResetHold::Decision decide(const std::vector<std::pair<double, std::vector<AgentThread>>>& updates, double decideAt,
                                     double window = 300) {
    // Updates are fed in the order given and the decision is asked for once, at the end. The
    // default window of 300 s matches the five minutes used when no setting is stored.
    SleepUntilResetHold hold{now};
    for (const auto& [at, threads] : updates) hold.observe(threads, now + at);
    return hold.decision(now + decideAt, window);
}

using D = SleepUntilResetHold::Decision;
using E = SleepUntilResetHold::Ending;

}  // namespace

TEST(SleepUntilResetHold, DecisionsAfterAWake) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::vector<AgentThread>>> updates;
        double at;
        D decision;
    };
    // A hold names the next moment to decide again, and at that very second it finishes. An agent
    // that stopped at 100 is given 120 s: held at 219, finished at 220. A wait beginning at 600
    // lasts 900 s, to 1500, and one begun anew at 800 lasts to 1700. Waiting from 13800 would
    // reach 14700, so the cap of 14400 s, four hours, comes first.
    const std::vector<Case> cases = {
        {"nothing yet: the resume window", {{0, {}}}, 0, D::hold(now + 300)},
        {"nothing at the end of the window", {{0, {}}}, 300, D::finish(E::noResume)},
        {"an agent running", {{1800, {running}}}, 1800, D::hold(now + 14400)},
        {"waiting since 10 minutes in: 15 minutes later", {{600, {waiting}}}, 600 + 899, D::hold(now + 1500)},
        {"waited 15 minutes", {{600, {waiting}}}, 1500, D::finish(E::waitedOnYou)},
        {"a new wait starts over", {{600, {waiting}}, {700, {running}}, {800, {waiting}}}, 1500, D::hold(now + 1700)},
        {"stopped after working", {{60, {running}}, {100, {stopped}}}, 219, D::hold(now + 220)},
        {"finished 120 s after", {{60, {running}}, {100, {stopped}}}, 220, D::finish(E::finished)},
        {"working again clears the idle time", {{60, {running}}, {100, {stopped}}, {200, {running}}}, 400, D::hold(now + 14400)},
        {"a subagent alone never resumes", {{10, {agent("s", AgentActivity::running(), true)}}}, 300, D::finish(E::noResume)},
        {"a background-only thread alone never resumes", {{10, {agent("b", AgentActivity::running(), false, true)}}}, 300,
         D::finish(E::noResume)},
        {"near the cap the cap comes first", {{3 * 3600 + 50 * 60, {waiting}}}, 3 * 3600 + 59 * 60, D::hold(now + 14400)},
        {"at the cap whatever the agents do", {{100, {running}}}, 14400, D::finish(E::maxHold)},
    };
    for (const auto& c : cases) EXPECT_EQ(decide(c.updates, c.at), c.decision) << c.name;
}

TEST(SleepUntilResetHold, TheResumeWindowSetting) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    // Read before anything is stored, which gives the default of 5 minutes.
    EXPECT_EQ(SleepUntilResetHold::resumeMinutes(*defaults), 5);
    // Numbers are brought into the range 1 to 30, so 0 becomes 1 and 45 becomes 30. A text that is
    // no number ends at the lower bound of 1, not at the default.
    const std::vector<std::pair<Preferences::Value, int>> rows = {
        {Preferences::Value(12), 12}, {Preferences::Value(0), 1}, {Preferences::Value(45), 30}, {Preferences::Value("soon"), 1}};
    for (const auto& [stored, minutes] : rows) {
        defaults->set(SleepUntilResetHold::resumeMinutesKey.name, stored);
        EXPECT_EQ(SleepUntilResetHold::resumeMinutes(*defaults), minutes);
    }
}
