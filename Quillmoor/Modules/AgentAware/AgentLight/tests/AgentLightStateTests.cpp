/*
 * Pins down the rules beneath the light, apart from any runtime: which state a set of threads
 * gives, how long a finish stays green, and when charging takes over the LED. The times are plain
 * numbers passed in as dates, so each limit is tested exactly at its edge and just before it.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightState.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/tests/AgentLightTestSupport.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

using namespace AgentLightTest;

namespace {

const auto running = AgentActivity::running();
const auto waiting = AgentActivity::waiting(WaitReason::approval);
const auto finished = AgentActivity::stopped(StopReason::finished);

}  // namespace

TEST(AgentLightState, RawValuesAndTheLedTable) {
    const std::vector<std::pair<std::string, int>> table = {{"none", 0}, {"done", 3}, {"limit", 5}, {"working", 4}, {"needsYou", 7}};
    ASSERT_EQ(AgentLightState::allCases().size(), table.size());
    // Compared by position, so the order of allCases() is fixed here along with the names and LED
    // values.
    for (size_t i = 0; i < table.size(); ++i) {
        const auto state = AgentLightState::allCases()[i];
        EXPECT_EQ(state.rawValue(), table[i].first);
        EXPECT_EQ(state.ledValue(), table[i].second);
        EXPECT_EQ(AgentLightState::fromRawValue(table[i].first), state);
    }
    // Matching is exact: a different case or an empty string gives no state.
    EXPECT_EQ(AgentLightState::fromRawValue("Working"), std::nullopt);
    EXPECT_EQ(AgentLightState::fromRawValue(""), std::nullopt);
}

TEST(AgentLightState, DecidesByPrecedenceOverTopLevelThreads) {
    const double now = 10000;
    const double hour = 3600;
    struct Case {
        const char* name;
        std::vector<AgentThread> threads;
        AgentLightState expected;
    };
    // Waiting outranks working, and working outranks a limit, but a thread with only background
    // work does not count as working. The window excludes its end: 3540 seconds after a finish is
    // still done, 3600 is none. A finish in the future counts as recent, and subagents are left
    // out throughout.
    const std::vector<Case> cases = {
        {"nothing", {}, AgentLightState::none},
        {"a waiting subagent alone", {thread("s", waiting, 0, true)}, AgentLightState::none},
        {"waiting beside working", {thread("a", running), thread("b", waiting)}, AgentLightState::needsYou},
        {"working", {thread("a", running), onLimit("b")}, AgentLightState::working},
        {"background-only beside a limit", {thread("a", running, 0, false, true), onLimit("b")}, AgentLightState::limit},
        {"failed without a limit is a finish", {thread("a", AgentActivity::stopped(StopReason::failed), now - 60)}, AgentLightState::done},
        {"stopped 59 minutes ago", {thread("a", finished, now - 59 * 60)}, AgentLightState::done},
        {"stopped exactly an hour ago", {thread("a", finished, now - hour)}, AgentLightState::none},
        {"the latest finish counts", {thread("a", finished, now - 2 * hour), thread("b", AgentActivity::stopped(StopReason::exited), now - 60)},
         AgentLightState::done},
        {"a finish in the future", {thread("a", finished, now + 500)}, AgentLightState::done},
        {"a subagent's finish does not count", {thread("a", finished, now - 60, true)}, AgentLightState::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentLightState::decide(c.threads, Time::Date{now}, hour), c.expected);
        // The same threads the other way round must give the same state, so no rule may depend on
        // which thread comes first.
        auto reversed = c.threads;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(AgentLightState::decide(reversed, Time::Date{now}, hour), c.expected);
    }
    EXPECT_EQ(AgentLightState::latestFinish({thread("a", running)}), std::nullopt);
    // The larger of 5 and 9 wins; a running thread has no finish to offer.
    EXPECT_EQ(AgentLightState::latestFinish({thread("a", finished, 5), thread("b", finished, 9)}), Time::Date{9});
}

TEST(AgentLightState, GreenWindowIsReadAndLimited) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    // Nothing is stored yet, so this is the default of 60 minutes.
    EXPECT_EQ(AgentLightState::greenWindow(*defaults), 3600);
    const std::vector<std::pair<Preferences::Value, double>> table = {
        {Preferences::Value(5), 15 * 60}, {Preferences::Value(1000), 720 * 60}, {Preferences::Value(90), 90 * 60},
        {Preferences::Value("soon"), 15 * 60},  // not a number: read as 0, then limited
    };
    // Stored minutes are held between 15 and 720: 5 becomes 900 seconds, 1000 becomes 43200, and
    // 90 passes through as 5400.
    for (const auto& [stored, seconds] : table) {
        defaults->set(agentLightGreenMinutesKey.name, stored);
        EXPECT_EQ(AgentLightState::greenWindow(*defaults), seconds);
    }
}

TEST(AgentLightCharge, PlugInShowsChargingForFiveSecondsAndFallingWhileItLasts) {
    AgentLightCharge charge;
    EXPECT_FALSE(charge.observe(false, 80, Time::Date{0}));  // a first reading on the charger is no plug-in
    EXPECT_EQ(charge.pluggedInAt, std::nullopt);
    EXPECT_FALSE(charge.showsCharge(Time::Date{0}));

    // Going onto battery is no plug-in either. observe() returns true for the change from battery
    // to charger, as in the next reading.
    EXPECT_FALSE(charge.observe(true, 80, Time::Date{10}));
    EXPECT_TRUE(charge.observe(false, 80, Time::Date{20}));
    // Plugged in at 20, so charging shows up to but not including 25.
    EXPECT_TRUE(charge.showsCharge(Time::Date{24.9}));
    EXPECT_FALSE(charge.showsCharge(Time::Date{25}));
    EXPECT_EQ(charge.chargeShownUntil(Time::Date{21}), Time::Date{25});
    EXPECT_EQ(charge.chargeShownUntil(Time::Date{25}), std::nullopt);

    // On the charger, 79 after 80 means falling, which shows charging with no time limit of its
    // own.
    EXPECT_FALSE(charge.observe(false, 79, Time::Date{30}));
    EXPECT_TRUE(charge.falling);
    EXPECT_TRUE(charge.showsCharge(Time::Date{30}));
    // An equal or missing percentage neither ends the fall nor replaces the last known 79; only a
    // rise does, as 80 below.
    charge.observe(false, 79, Time::Date{31});
    EXPECT_TRUE(charge.falling);
    charge.observe(false, std::nullopt, Time::Date{32});
    EXPECT_TRUE(charge.falling);
    EXPECT_EQ(charge.percent, 79);
    charge.observe(false, 80, Time::Date{33});
    EXPECT_FALSE(charge.falling);
    // Falls again from 80, so that the battery reading after it has something to clear. That
    // reading has no percentage, and 79 is kept.
    charge.observe(false, 79, Time::Date{34});
    charge.observe(true, std::nullopt, Time::Date{35});
    EXPECT_FALSE(charge.falling);
    EXPECT_EQ(charge.percent, 79);
    EXPECT_EQ(charge.onBattery, true);
}
