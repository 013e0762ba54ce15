/*
 * Runs the monitor against a small made-up world on virtual clocks, so minutes with the lid closed
 * pass at once. Tests change the World fields, send lid edges and advance the loop. The
 * environment's callbacks read that state at each sample and collect the reports and log lines
 * that are then checked.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"

namespace {

// The world the monitor reads, on the test loop's virtual clocks.
struct World {
    // The defaults describe a Mac that gives an incident: module on, not armed, not docked and one
    // process holding it awake. Each test changes just what it is about.
    bool enabled = true;
    bool armed = false;
    bool docked = false;
    // False is what makes the log say "dark wake".
    std::optional<bool> fullWake = false;
    std::vector<BagCheckAssertion> assertions = {{77, "caffeinate", "PreventSystemSleep", true, true, false}};
    std::vector<BagCheckIncident> reports;
    std::vector<std::string> logs;

    size_t logged(const std::string& prefix) const {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the line, so this counts lines
        // beginning with the prefix.
        for (const auto& l : logs) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

class BagCheckMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        BagCheckMonitor::Environment env;
        env.moduleEnabled = [this] { return world.enabled; };
        env.sample = [this] {
            BagCheckSample s;
            s.wall = Time::now();
            // Awake and continuous time come from separate clocks, so loop.sleep opens the gap
            // between them that the tracker takes for a sleep.
            s.awake = static_cast<double>(Time::awakeNanos()) / 1e9;
            s.continuous = static_cast<double>(Time::continuousNanos()) / 1e9;
            s.armed = world.armed;
            s.docked = world.docked;
            s.fullWake = world.fullWake;
            s.assertions = world.assertions;
            s.battery = 50;
            return s;
        };
        env.report = [this](const BagCheckIncident& incident) { world.reports.push_back(incident); };
        env.log = [this](const std::string& line) { world.logs.push_back(line); };
        // Own pid 1 differs from caffeinate's 77.
        monitor = BagCheckMonitor::make(std::move(env), 1);
    }

    // Members are destroyed in reverse order: the monitor goes first, while the world its
    // callbacks read and the loop still exist.
    Dispatch::TestLoop loop;
    World world;
    std::shared_ptr<BagCheckMonitor> monitor;
};

TEST_F(BagCheckMonitorTest, AwakeInTheBagIsReportedAtOpening) {
    monitor->lidClosed();
    EXPECT_TRUE(monitor->hasTimer());
    EXPECT_EQ(monitor->timer.interval(), 30.0);
    EXPECT_EQ(monitor->timer.tolerance(), 5.0);
    loop.advance(600);
    // The tick at 60 s opened the incident; later ticks do not log again.
    EXPECT_EQ(world.logs, std::vector<std::string>{"bag check: closed Mac still awake while not armed (dark wake); recording"});
    monitor->lidOpened();
    ASSERT_EQ(world.reports.size(), 1u);
    // 60 s credited at the second tick, then 30 s at each of the next 18.
    EXPECT_DOUBLE_EQ(world.reports[0].awakeSeconds, 600);
    EXPECT_EQ(world.reports[0].holders, (std::vector<BagCheckHolder>{{"caffeinate", "PreventSystemSleep"}}));
    EXPECT_EQ(world.logs.back(), "bag check: awake 10 min with the lid closed, 1 holder(s), sleep disabled false");
    EXPECT_FALSE(monitor->hasTimer());
    EXPECT_FALSE(monitor->tracker.isTracking);
}

TEST_F(BagCheckMonitorTest, ArmedOrDockedForTheWholePeriodGivesNothing) {
    struct Row { const char* what; bool armed, docked; };
    for (const Row& r : {Row{"armed", true, false}, Row{"docked", false, true}}) {
        // Assigned in place, so the callbacks, which hold only the fixture's pointer, read the
        // fresh world.
        world = World{};
        world.armed = r.armed;
        world.docked = r.docked;
        monitor->lidClosed();
        // Longer than both thresholds, 60 s and 600 s, so only the armed or docked state can
        // explain the silence.
        loop.advance(900);
        monitor->lidOpened();
        EXPECT_TRUE(world.reports.empty()) << r.what;
        EXPECT_TRUE(world.logs.empty()) << r.what;
    }
}

TEST_F(BagCheckMonitorTest, TimeSinceTheLastTickCountsAtOpening) {
    monitor->lidClosed();
    // The tick at 60 s credits 60 s, and the reading taken at the opening adds the last 15 s.
    loop.advance(75);
    monitor->lidOpened();
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(world.reports[0].awakeSeconds, 75);
    // A Mac that opens within the first minute has nothing to report.
    monitor->lidClosed();
    // One second short of the threshold, even with the reading at the opening.
    loop.advance(59);
    monitor->lidOpened();
    EXPECT_EQ(world.reports.size(), 1u);
}

TEST_F(BagCheckMonitorTest, SleepingInTheBagThenDarkWakesStaysQuiet) {
    monitor->lidClosed();
    loop.advance(10);
    loop.sleep(3600);
    // After the 3600 s sleep the stretch starts again and needs 600 s; 300 s would have been
    // enough without the sleep.
    loop.advance(300);
    monitor->lidOpened();
    EXPECT_TRUE(world.reports.empty());
}

TEST_F(BagCheckMonitorTest, EachClosedPeriodStartsAfresh) {
    monitor->lidClosed();
    loop.advance(120);
    monitor->lidOpened();
    monitor->lidOpened();  // a second opening has nothing left
    ASSERT_EQ(world.reports.size(), 1u);
    monitor->lidClosed();
    loop.advance(61);
    monitor->lidOpened();
    ASSERT_EQ(world.reports.size(), 2u);
    // The id is made with the tracker, so a new id shows that the second period got a new tracker.
    EXPECT_NE(world.reports[0].id, world.reports[1].id);
    EXPECT_DOUBLE_EQ(world.reports[1].awakeSeconds, 61);
    EXPECT_EQ(world.logged("bag check: closed Mac still awake"), 2u);
}

TEST_F(BagCheckMonitorTest, TurningTheModuleOffStopsAndForgets) {
    monitor->lidClosed();
    // Past 60 s, so there is an open incident for the switch to discard.
    loop.advance(90);
    monitor->stopIfModuleOff();  // still on: nothing changes
    EXPECT_TRUE(monitor->hasTimer());
    EXPECT_TRUE(monitor->tracker.incident);
    world.enabled = false;
    monitor->stopIfModuleOff();
    EXPECT_FALSE(monitor->hasTimer());
    EXPECT_FALSE(monitor->tracker.isTracking);
    EXPECT_FALSE(monitor->tracker.incident);
    // Turned on again while the lid stays closed: nothing until the next close.
    world.enabled = true;
    loop.advance(300);
    monitor->lidOpened();
    EXPECT_TRUE(world.reports.empty());
}

TEST_F(BagCheckMonitorTest, ATickThatFindsTheModuleOffStopsTheTimer) {
    monitor->lidClosed();
    loop.advance(45);
    world.enabled = false;
    // The next tick, at 60 s, is the first to see the switch off. No one calls stopIfModuleOff
    // here; the tick has to notice by itself.
    loop.advance(30);
    EXPECT_FALSE(monitor->hasTimer());
    EXPECT_FALSE(monitor->tracker.isTracking);
    // Closing with the module off follows nothing.
    monitor->lidClosed();
    EXPECT_FALSE(monitor->hasTimer());
}

TEST_F(BagCheckMonitorTest, TheTimerDoesNotKeepTheMonitorAlive) {
    monitor->lidClosed();
    std::weak_ptr<BagCheckMonitor> weak = monitor;
    monitor.reset();
    // This was the last strong reference. A timer callback owning the monitor would keep it alive
    // here, and the tick at 60 s would log.
    EXPECT_TRUE(weak.expired());
    loop.advance(120);
    EXPECT_TRUE(world.logs.empty());
}

}  // namespace
