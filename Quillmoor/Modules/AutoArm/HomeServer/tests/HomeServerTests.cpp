/*
 * Drives the Home Server runtime through its public event methods and checks two results: the log
 * lines it writes and whether the test host holds its request. The fixture replaces the
 * environment with closures over its own members, so a test can change the power reading or the
 * catalog answer in mid-run. Deferred work is collected in a list and runs when a test calls
 * runLater. The last test checks the icon's rows and needs no fixture.
 */
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServer.h"
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServerIcon.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"

#include <gtest/gtest.h>

namespace {

using Preferences::Value;
using Lines = std::vector<std::string>;

// The closures in SetUp capture this, so the runtime must not be used after the fixture is gone.
// Members are built in the order declared, which puts the temporary home and the loop ahead of the
// defaults and tears them down after them.
class HomeServer : public ::testing::Test {
protected:
    void SetUp() override {
        HomeServerRuntime::Environment env;
        env.defaults = defaults;
        // Counts the questions as well as answering them, so a test can show that the catalog was
        // left alone.
        env.isReleased = [this] {
            ++releaseAsks;
            return released;
        };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        // Keeps the work instead of running it, which makes the gap between a session's end and
        // the new request visible.
        env.later = [this](std::function<void()> work) { later.push_back(std::move(work)); };
        env.onBattery = [this] { return onBattery; };
        // The switch is on before the runtime exists, so start finds the module on unless a test
        // sets released to false.
        defaults->set(HomeServerRuntime::enabledKey, true);
        runtime = HomeServerRuntime::make(host, env);
    }
    // How many times the module reported its condition afresh since the last look.
    int rearms() {
        // Taking the lines also empties the list, so tests call this merely to forget earlier
        // output too.
        int n = 0;
        // The ending "; arming" is 8 characters long. "home server: wake; arming" counts, "home
        // server: module off" doesn't.
        for (const auto& line : std::exchange(lines, {}))
            if (line.size() > 8 && line.substr(line.size() - 8) == "; arming") ++n;
        return n;
    }
    void runLater() {
        // The list is swapped out first, so work queued while this loop runs lands in the new list
        // and waits for the next call.
        for (auto& work : std::exchange(later, {})) work();
    }
    bool holds() const { return host->holds(SelfArmOwner{"homeServer"}); }
    void set(const std::string& key, Value v) {
        defaults->set(key, std::move(v));
        // The runtime observes its switch on the main queue, so the loop has to run before
        // settingsChanged has taken effect.
        loop.runUntilIdle();
    }

    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.homeServer");
    std::shared_ptr<TriggerTestHost> host = std::make_shared<TriggerTestHost>();
    std::shared_ptr<HomeServerRuntime> runtime;
    Lines lines;
    std::vector<std::function<void()>> later;
    bool released = true;
    bool onBattery = false;
    int releaseAsks = 0;
};

TEST_F(HomeServer, ReportsItsConditionAfreshAtEverySafeMoment) {
    // Has to stay false through the whole table: with a session running, rearm returns before it
    // logs.
    host->enabled = false;
    runtime->start(false);
    EXPECT_EQ(lines, (Lines{"home server: launch; arming"}));
    EXPECT_TRUE(holds());
    lines.clear();
    struct Moment {
        const char* what;
        std::function<void(HomeServerRuntime&)> event;
        const char* line;  // none: nothing
    };
    // The rows share one runtime, so their order matters. "plugged in" yields a line only because
    // the battery rows before it left lastOnBattery true, while the first charger reading follows
    // a launch that was not on battery and yields none.
    const std::vector<Moment> moments = {
        {"the lid opens", [](auto& r) { r.lidChanged(false, false, false); }, "home server: lid opened; arming"},
        {"the lid closes", [](auto& r) { r.lidChanged(true, false, false); }, nullptr},
        {"a full wake", [](auto& r) { r.didWake(true); }, "home server: wake; arming"},
        {"a dark wake", [](auto& r) { r.didWake(false); }, nullptr},
        {"a first charger reading", [](auto& r) { r.powerChanged(false, 80); }, nullptr},
        {"on battery", [](auto& r) { r.powerChanged(true, 80); }, nullptr},
        {"on battery again", [](auto& r) { r.powerChanged(true, 79); }, nullptr},
        {"plugged in", [](auto& r) { r.powerChanged(false, 79); }, "home server: plugged in; arming"},
        {"getting hot", [](auto& r) { r.thermalChanged(ThermalPressure::serious); }, nullptr},
        {"critical", [](auto& r) { r.thermalChanged(ThermalPressure::critical); }, nullptr},
        {"back to fair", [](auto& r) { r.thermalChanged(ThermalPressure::fair); }, "home server: cooled down; arming"},
        {"nominal", [](auto& r) { r.thermalChanged(ThermalPressure::nominal); }, "home server: cooled down; arming"},
    };
    for (const auto& m : moments) {
        m.event(*runtime);
        // Compares the whole list, so a second line from one event fails as well.
        EXPECT_EQ(lines, m.line ? Lines{m.line} : Lines{}) << m.what;
        lines.clear();
    }
}

TEST_F(HomeServer, WhileArmedOrPausedForADisplayNothingIsReported) {
    // An enabled host stops rearm ahead of both the log and the link, so the request is never
    // made, not even at launch.
    host->enabled = true;
    runtime->start(false);
    runtime->lidChanged(false, true, false);
    runtime->didWake(true);
    EXPECT_EQ(rearms(), 0);
    EXPECT_FALSE(holds());
}

TEST_F(HomeServer, ASessionEndRearmsLaterExceptAfterSleep) {
    host->enabled = false;
    runtime->start(false);
    // Throws away the launch line.
    rearms();
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::slept));
    // Sleep is turned away before anything is queued, not when the work runs.
    EXPECT_TRUE(later.empty());
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::lowBattery));
    EXPECT_EQ(rearms(), 0);  // not in the same turn
    runLater();
    EXPECT_EQ(lines, (Lines{"home server: session ended (lowBattery); arming"}));
    lines.clear();
    runtime->sessionEnded(SessionEndReason::idle(15));
    runLater();
    EXPECT_EQ(lines, (Lines{"home server: session ended (idle 15); arming"}));
    lines.clear();

    // A runtime released before its turn comes does nothing.
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::heat));
    std::weak_ptr<HomeServerRuntime> weak = runtime;
    runtime.reset();
    // Holds only if neither the queued work nor the preference observer keeps a strong reference
    // to the runtime.
    EXPECT_TRUE(weak.expired());
    runLater();
    EXPECT_TRUE(lines.empty());
}

TEST_F(HomeServer, TurningOffLetsTheSessionGoAndTurningOnArmsAtOnce) {
    host->enabled = false;
    runtime->start(false);
    ASSERT_TRUE(holds());
    lines.clear();
    set("unrelated", Value(1));
    // The observer is registered for the module's own key, and settingsChanged would drop an
    // unchanged answer in any case.
    EXPECT_TRUE(lines.empty());
    set(HomeServerRuntime::enabledKey.name, Value(false));
    EXPECT_EQ(lines, (Lines{"home server: module off"}));
    EXPECT_FALSE(holds());
    lines.clear();
    // Two different guards are tried here: rearm finds the module off, and sessionEnded returns
    // before it queues work.
    runtime->lidChanged(false, false, false);
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    EXPECT_TRUE(later.empty());
    EXPECT_TRUE(lines.empty());
    set(HomeServerRuntime::enabledKey.name, Value(true));
    EXPECT_EQ(lines, (Lines{"home server: module on", "home server: turned on; arming"}));
    EXPECT_TRUE(holds());
}

TEST_F(HomeServer, AModuleMissingFromTheCatalogCountsAsOff) {
    // The stored switch is still on, so the catalog's answer alone makes the module count as off.
    released = false;
    host->enabled = false;
    runtime->start(false);
    runtime->didWake(true);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(holds());
    // With the switch off the catalog is not asked.
    set(HomeServerRuntime::enabledKey.name, Value(false));
    // Taken after the switch went off, since handling that change may ask the catalog itself.
    const int asks = releaseAsks;
    runtime->didWake(true);
    EXPECT_EQ(releaseAsks, asks);
}

TEST_F(HomeServer, AnUnreadableLaunchReadingIsNotOnBattery) {
    onBattery = false;  // what the live reading answers when there is no information
    host->enabled = false;
    runtime->start(false);
    rearms();
    runtime->powerChanged(false, std::nullopt);
    EXPECT_EQ(rearms(), 0);
    // Start seeded false and the reading repeated it, so there was no change from battery to
    // charger to report.
    EXPECT_EQ(runtime->policy.lastOnBattery, false);
}

TEST_F(HomeServer, NothingIsReportedBeforeStart) {
    // The switch is on and no session runs, so the missing call to start is what keeps these
    // events silent.
    host->enabled = false;
    runtime->lidChanged(false, false, false);
    runtime->didWake(true);
    runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(later.empty());
}

TEST(HomeServerIcon, StacksThreeRackUnitsOverAFloorLine) {
    const auto& rows = homeServerIcon().rows();
    ASSERT_EQ(rows.size(), 32u);
    for (const auto& r : rows) EXPECT_EQ(r.size(), 32u);
    // Blank rows above, between and below the drawing: 0 to 3, then 25 and 26 over the floor, then
    // 28 to 31.
    for (int y : {0, 1, 2, 3, 25, 26, 28, 29, 30, 31}) EXPECT_EQ(rows[y], std::string(32, '.')) << y;
    // Each unit is 7 rows high, so the same row comes back at 4, 11 and 18.
    for (int y : {4, 11, 18}) EXPECT_EQ(rows[y], "........illllllllllllllllb......") << y;
    for (int y : {7, 14, 21}) EXPECT_EQ(rows[y], "........lbnwnnddddddddnnbd......") << y;
    EXPECT_EQ(rows[27], ".......uunnnnnnnnnnnnnnuu.......");
}

}  // namespace
