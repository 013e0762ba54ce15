// Keep Awake's runtime on a host without an arming core: the core's steps
// that end a session, the quit that stops later starts, and what it asks of
// its host. Assertions are the environment's, so nothing reaches the Mac.

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The core's power and wake steps as the hub hands them over, unplugged at `percent`.
void powerChanged(KeepAwakeRuntime& runtime, PowerStep::Phase phase, int percent) {
    PowerStep step{.phase = phase, .onBattery = true, .percent = percent};
    runtime.powerStep(step);
}

void woke(KeepAwakeRuntime& runtime, WakeStep::Phase phase) {
    WakeStep step{.phase = phase};
    runtime.wakeStep(step);
}

struct KeepAwakeHost : RecordingModuleHost {
    int statusRefreshes = 0;
    void refreshStatus() override { ++statusRefreshes; }
};

class KeepAwakeRuntimeTest : public ::testing::Test {
public:
    // A home of its own: tests run side by side, and another one's switch
    // turned off in a shared settings file would end this one's session.
    TempHome home;

    void SetUp() override {
        ensureQtApplication();  // the timers run on the main queue
        defaults = Preferences::Defaults::standard();
        defaults->set(KeepAwakeKeys::enabled, true);
        defaults->set(AppSettings::lowBatteryDisarmKey, true);
        host = std::make_shared<KeepAwakeHost>();
        KeepAwakeRuntime::Environment env;
        env.defaults = defaults;
        env.thermalState = [this] { return thermal; };
        env.onBattery = [this] { return onBattery; };
        env.batteryPercent = [this] { return percent; };
        env.wallNow = [this] { return clock; };
        env.clock = [this] { return clock; };
        env.createAssertion = [this](const std::string&, const std::string&) -> std::optional<std::uint32_t> {
            held.insert(++lastID);
            return lastID;
        };
        env.releaseAssertion = [this](std::uint32_t id) { return held.erase(id) == 1; };
        env.openLidAwake = &openLidAwake;
        runtime = KeepAwakeRuntime::make(host, std::move(env));
    }
    void TearDown() override {
        runtime->quitBegins();
        defaults->removeObject(KeepAwakeKeys::enabled.name);
        defaults->removeObject(AppSettings::lowBatteryDisarmKey.name);
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<KeepAwakeHost> host;
    std::shared_ptr<KeepAwakeRuntime> runtime;
    OpenLidAwakeSources openLidAwake;
    std::set<std::uint32_t> held;
    std::uint32_t lastID = 0;
    int thermal = 0;
    bool onBattery = false;
    std::optional<int> percent = 50;
    double clock = 1000;
};

// Each step of the core that ends a session lets go of the assertion and
// refreshes the status once; a step that does not end it leaves it running.
// (The reasons each step logs are checked in the running delegate.)
TEST_F(KeepAwakeRuntimeTest, TheCoresStepsThatEndTheSessionEndItAndTheStatusFollows) {
    struct Case {
        const char* name;
        std::function<void(KeepAwakeRuntime&)> step;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"close while disarmed", [](KeepAwakeRuntime& r) { r.lidCloseEdge(false); }, true},
        {"close while armed", [](KeepAwakeRuntime& r) { r.lidCloseEdge(true); }, true},
        {"turned hot", [](KeepAwakeRuntime& r) { r.turnedHot(ThermalPressure::serious); }, true},
        {"unplugged at 20 %", [](KeepAwakeRuntime& r) { powerChanged(r, PowerStep::Phase::sourceChanging, 20); }, true},
        {"unplugged at 21 %", [](KeepAwakeRuntime& r) { powerChanged(r, PowerStep::Phase::sourceChanging, 21); }, false},
        {"the change handled at 20 %", [](KeepAwakeRuntime& r) { powerChanged(r, PowerStep::Phase::sourceHandled, 20); }, false},
        {"an open-lid hold ends", [](KeepAwakeRuntime& r) { r.endOpenLidHold("sleep timer"); }, true},
        {"woke before the deadline", [](KeepAwakeRuntime& r) { woke(r, WakeStep::Phase::system); }, false},
    };
    for (const auto& c : cases) {
        runtime->startFromMenu("60m");
        ASSERT_TRUE(runtime->isActive()) << c.name;
        const int refreshes = host->statusRefreshes;
        c.step(*runtime);
        EXPECT_EQ(runtime->isActive(), !c.ends) << c.name;
        EXPECT_EQ(held.size(), c.ends ? 0u : 1u) << c.name;
        EXPECT_EQ(host->statusRefreshes, refreshes + (c.ends ? 1 : 0)) << c.name << ": the status follows each end";
        runtime->turnOff();  // each start reads the charger afresh
    }
}

TEST_F(KeepAwakeRuntimeTest, AWakePastTheDeadlineEndsTheSession) {
    runtime->startFromMenu("15m");
    clock += 15 * 60;
    woke(*runtime, WakeStep::Phase::screens);
    EXPECT_TRUE(runtime->isActive()) << "the screens' wake leaves it to the system's";
    woke(*runtime, WakeStep::Phase::system);
    EXPECT_FALSE(runtime->isActive());
    EXPECT_TRUE(held.empty());
}

TEST_F(KeepAwakeRuntimeTest, TheQuitEndsTheSessionAndNoMenuStartFollowsIt) {
    runtime->startFromMenu("indefinitely");
    ASSERT_TRUE(runtime->isActive());
    runtime->quitBegins();
    EXPECT_FALSE(runtime->isActive());
    EXPECT_TRUE(openLidAwake.active.empty());
    runtime->startFromMenu("indefinitely");
    EXPECT_FALSE(runtime->isActive()) << "a menu row chosen while the program quits";
    EXPECT_TRUE(held.empty());
}

// Without a lid observer the lid counts as open; the switch and the heat block.
TEST_F(KeepAwakeRuntimeTest, TheMenuRowFollowsTheSwitchAndTheBlocks) {
    EXPECT_EQ(runtime->startBlock(), std::nullopt);
    EXPECT_TRUE(runtime->rowShown());
    thermal = 2;
    EXPECT_EQ(runtime->startBlock(), std::optional(KeepAwakeStartBlock::thermal));
    thermal = 0;
    defaults->set(KeepAwakeKeys::enabled, false);
    EXPECT_EQ(runtime->startBlock(), std::optional(KeepAwakeStartBlock::moduleOff));
    EXPECT_FALSE(runtime->rowShown());
}

}  // namespace
