// Sleep When Idle with readings, a clock and a timer of the test's own; and
// the live probe over the simulated Mac's counters.

#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdleSystemProbe.h"
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The environment's functions read the fixture's fields when called, so a test changes a field and
// the next tick sees it. SetUp makes a new host and runtime and clears the log; several tests call
// it again per case, and the clock, the switches and the notices then keep their values.
class SleepWhenIdle : public ::testing::Test {
public:
    void SetUp() override {
        lines.clear();
        host = std::make_shared<SleepPowerHost>();
        SleepWhenIdleRuntime::Environment env;
        env.isModuleOn = [this] { return moduleOn; };
        env.minutes = [this] { return minutes; };
        env.now = [this] { return t; };
        // Each call advances the counters. Over a 30-second tick, 10,000,000 bytes are about
        // 333,333 per second, above the network gate's 65536, and 1,000 bytes are about 33, below
        // its 16384. Total ticks grow while busy ticks and disk bytes stay 0, so neither of those
        // ever looks like work.
        env.counters = [this] {
            net += busyNetwork ? 10'000'000 : 1'000;
            return IdleCounters{net, 0, 0, 100 * ++ticks};
        };
        env.audioPlaying = [this] { return audio; };
        // The timer is just the stored action. Stopping it empties tickAction, which is how the
        // tests see that no timer is left.
        env.repeatEvery = [this](double interval, std::function<void()> action) -> std::function<void()> {
            every = interval;
            tickAction = std::move(action);
            return [this] { tickAction = nullptr; };
        };
        env.postNotice = [this](int m) { notices.push_back(m); };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.holders = [this] { return holders; };
        env.onBattery = [] { return false; };
        // Assertions held under this process number count as the application's own.
        env.ownPID = 100;
        // The handler is kept so that a test can deliver an update itself, between ticks. The
        // returned token only has to be non-null.
        env.subscribeAgents = [this](std::function<void(const AgentActivityUpdate&)> handler) -> std::shared_ptr<void> {
            agentHandler = handler;
            return std::make_shared<int>(0);
        };
        env.agentRunning = [this] { return agentRunning; };
        runtime = SleepWhenIdleRuntime::make(host, env);
    }

    // Runs the 30-second ticks up to `seconds` later.
    void run(double seconds) {
        const double end = t + seconds;
        // The small margin keeps a tick that falls exactly on the end from being lost to rounding.
        while (tickAction && t + every <= end + 1e-9) {
            t += every;
            // Runs a copy, because a tick may stop the timer, and that empties tickAction while
            // the action would still be running.
            auto action = tickAction;
            action();
        }
        // Also moves the clock on when the timer stopped early, so later times in a test stay as
        // written.
        t = end;
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::shared_ptr<SleepPowerHost> host;
    std::shared_ptr<SleepWhenIdleRuntime> runtime;
    bool moduleOn = true, audio = false, busyNetwork = false, agentRunning = false;
    int minutes = 15;
    double t = 1000, every = 0;
    std::uint64_t net = 0, ticks = 0;
    std::function<void()> tickAction;
    std::function<void(const AgentActivityUpdate&)> agentHandler;
    std::vector<BagCheckAssertion> holders;
    std::vector<int> notices;
    std::vector<std::string> lines;
};

TEST_F(SleepWhenIdle, AQuietClosedMacEndsItsSessionAfterTheMinutes) {
    runtime->closedSessionStarted();
    EXPECT_TRUE(logged("sleep when idle: watching for work (15 min)"));
    EXPECT_EQ(every, 30);
    // 29 ticks, the last one 30 seconds short of the 900.
    run(870);
    EXPECT_TRUE(host->endings.empty());
    run(30);
    EXPECT_EQ(host->endings, (std::vector<std::string>{"idle 15"}));
    EXPECT_TRUE(logged("sleep when idle: nothing worked for 15 min with the lid closed; ending the session"));
    EXPECT_TRUE(logged("sleep when idle: session ending path ended"));
    EXPECT_EQ(notices, (std::vector<int>{15}));
    EXPECT_FALSE(runtime->isWatching());
    EXPECT_FALSE(tickAction);
}

// Each kind of work is held past the limit and then dropped, to show that the wait counts from the
// last tick with work and not from the start of the watch.
TEST_F(SleepWhenIdle, WorkRestartsTheWait) {
    struct Case {
        const char* name;
        std::function<void(SleepWhenIdle&, bool)> work;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"busy network", [](SleepWhenIdle& s, bool on) { s.busyNetwork = on; }, "sleep when idle: work network"},
        {"audio playing", [](SleepWhenIdle& s, bool on) { s.audio = on; }, "sleep when idle: work media"},
        {"a running agent", [](SleepWhenIdle& s, bool on) { s.agentRunning = on; }, "sleep when idle: work agent"},
        {"a download in Safari", [](SleepWhenIdle& s, bool on) {
             s.holders = on ? std::vector<BagCheckAssertion>{{7, "Safari", "PreventUserIdleSystemSleep"}} : std::vector<BagCheckAssertion>{};
         }, "sleep when idle: work appJob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        runtime->closedSessionStarted();
        c.work(*this, true);
        // 40 ticks, well past the 900 seconds that would have ended a quiet session.
        run(1200);
        EXPECT_TRUE(host->endings.empty());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << "logged once, when it starts";
        c.work(*this, false);
        // The first quiet tick already lies 30 seconds after the last work. With 840 more the wait
        // stands at 870, and the final 30 complete the 900.
        run(30);
        EXPECT_TRUE(logged("sleep when idle: work none"));
        run(840);
        EXPECT_TRUE(host->endings.empty()) << "the wait counts from the last work";
        run(30);
        EXPECT_EQ(host->endings.size(), 1u);
    }
}

TEST_F(SleepWhenIdle, OwnAndUnlistedAssertionsAreNoWork) {
    // Both entries have the type that counts for Safari. The first is left out because its process
    // number is the application's own, the second because its name is not a listed one.
    holders = {{100, "Quillmoor", "PreventUserIdleSystemSleep"}, {8, "Render", "PreventUserIdleSystemSleep"}};
    runtime->closedSessionStarted();
    run(900);
    EXPECT_EQ(host->endings.size(), 1u);
    SetUp();
    BagCheckAssertion playing{9, "Music", "PreventUserIdleSystemSleep"};
    playing.isMediaPlayback = true;
    holders = {playing};
    runtime->closedSessionStarted();
    run(900);
    EXPECT_TRUE(host->endings.empty()) << "a media-playback assertion is media";
}

// agentRunning stays false, so no tick finds the agent; only the pushed update at 600 s restarts
// the wait. The end therefore moves from 900 to 600 + 900 = 1500 s.
TEST_F(SleepWhenIdle, AnAgentUpdateBetweenTicksRestartsTheWait) {
    runtime->closedSessionStarted();
    run(600);
    AgentActivityUpdate update = AgentActivityUpdate::empty();
    update.summary.running = 1;
    ASSERT_TRUE(agentHandler);
    agentHandler(update);
    run(600);
    EXPECT_TRUE(host->endings.empty());
    run(300);
    EXPECT_EQ(host->endings.size(), 1u);
}

// None of these events may end the session: they stop the watch and its timer, and the host must
// record no ending.
TEST_F(SleepWhenIdle, StopsForTheReasonsThatEndAWatch) {
    struct Case {
        const char* name;
        std::function<void(SleepWhenIdle&)> event;
        const char* line;
    };
    // The lid, the pause and the quit stop the watch at once. A lost session and a module turned
    // off are noticed by the next tick, so those two cases run 30 seconds. A null line means that
    // no stop line may be logged.
    const std::vector<Case> cases = {
        {"lid opened", [](SleepWhenIdle& s) { s.runtime->lidChanged(false, true, false); }, "sleep when idle: clock stopped (lid opened)"},
        {"paused", [](SleepWhenIdle& s) { s.runtime->sessionPaused(ArmSessionMode::oneClose); },
         "sleep when idle: clock stopped (paused for an external display)"},
        {"quit", [](SleepWhenIdle& s) { s.runtime->appWillQuit(); }, "sleep when idle: clock stopped (quit)"},
        {"no session", [](SleepWhenIdle& s) {
             s.host->armed = false;
             s.run(30);
         }, "sleep when idle: clock stopped (no session)"},
        {"module off", [](SleepWhenIdle& s) {
             s.moduleOn = false;
             s.run(30);
         }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        runtime->closedSessionStarted();
        c.event(*this);
        EXPECT_FALSE(runtime->isWatching());
        EXPECT_FALSE(tickAction);
        if (c.line) EXPECT_TRUE(logged(c.line));
        else EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("clock stopped") != std::string::npos; }), 0);
        EXPECT_TRUE(host->endings.empty());
    }
    // Not armed or module off: no watch at all.
    SetUp();
    host->armed = false;
    runtime->closedSessionStarted();
    EXPECT_FALSE(runtime->isWatching());
}

// Moving the clock by hand runs no tick, so the ending must come from didWake itself. 1000 seconds
// exceed the 900, and a wake that is not full is enough.
TEST_F(SleepWhenIdle, AWakeTicksAtOnceAndTimeAsleepCountsAsIdle) {
    runtime->closedSessionStarted();
    t += 1000;  // asleep
    runtime->didWake(false);
    EXPECT_EQ(host->endings.size(), 1u);
}

// The limits apply on reading: a stored 3 is read as 5 and a stored 500 as 120, and an absent
// value gives 15. The temporary home keeps the real preferences out of the test.
TEST_F(SleepWhenIdle, MinutesAreReadLimited) {
    TempHome home;
    auto d = Preferences::Defaults::standard();
    EXPECT_EQ(sleepWhenIdleMinutes(*d), 15);
    d->set(SleepWhenIdleRuntime::minutesKey, std::int64_t{3});
    EXPECT_EQ(sleepWhenIdleMinutes(*d), 5);
    d->set(SleepWhenIdleRuntime::minutesKey, std::int64_t{500});
    EXPECT_EQ(sleepWhenIdleMinutes(*d), 120);
}

// One probe is used throughout because its network total builds on the readings before it.
TEST(IdleSystemProbe, ReadsTheSimulatedMacsCounters) {
    TempHome home;
    IdleSystemProbe probe;
    const IdleCounters first = probe.counters();
    EXPECT_EQ(first.networkBytes, 0u) << "the first network reading is the baseline";
    ASSERT_TRUE(first.cpuBusyTicks && first.cpuTotalTicks && first.diskBytes);
    ActivitySim::setBusy("all", true);
    const IdleCounters busy = probe.counters();
    EXPECT_EQ(*busy.networkBytes, 40'000'000u);
    // 80 busy of 100 total ticks between the two readings, a share of 0.8.
    EXPECT_EQ(*busy.cpuBusyTicks - *first.cpuBusyTicks, 80u);
    EXPECT_EQ(*busy.cpuTotalTicks - *first.cpuTotalTicks, 100u);

    // Loopback, down interfaces and new interfaces add nothing.
    ActivitySim::setInterface({"lo0", true, true, 5, 5});
    ActivitySim::setInterface({"en5", false, false, 1, 1});
    ActivitySim::setInterface({"en9", true, false, 100, 0});
    ActivitySim::setBusy("network", false);
    // Just 2,000 bytes more than the busy reading: loopback, the down interface and the first
    // sight of en9 contribute nothing.
    EXPECT_EQ(*probe.networkBytes(), 40'002'000u);

    // Only the processor reading fails, and the network figure must still arrive: a failed counter
    // empties its own fields and not the whole sample.
    Sim::Control::injectFailure("activity.cpu", std::nullopt, 1);
    const IdleCounters failed = probe.counters();
    EXPECT_FALSE(failed.cpuBusyTicks);
    EXPECT_TRUE(failed.networkBytes);

    ActivitySim::setBusy("all", false);
    // Values missing from a driver's entry do not fail the reading; the 100 that is present still
    // counts in the sum.
    ActivitySim::setDrivers({{100, std::nullopt, true}, {0, 0, false}, {std::nullopt, std::nullopt, true}});
    EXPECT_EQ(probe.diskBytes(), 100u + 4096u);

    EXPECT_FALSE(outputDeviceRunning());
    AudioSim::setRunning("BuiltInSpeakerDevice", true);
    EXPECT_TRUE(outputDeviceRunning());
}

}  // namespace
