// Keep Awake's runtime on a host without an arming core: the host's open-lid
// holds its session claims, the ends of those holds and the core's steps that
// end a session, the quit that stops later starts, and what it asks of its
// host. Assertions are the environment's, so nothing reaches the Mac.

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "Quillmoor/ModuleFramework/OpenLidHolds.h"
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
    std::shared_ptr<OpenLidHolds> holds = OpenLidHolds::make();
    void refreshStatus() override { ++statusRefreshes; }
    std::shared_ptr<OpenLidHolds> openLidHolds() override { return holds; }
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
        runtime = KeepAwakeRuntime::make(host, std::move(env));
    }
    void TearDown() override {
        host->holds->quitBegins();
        defaults->removeObject(KeepAwakeKeys::enabled.name);
        defaults->removeObject(AppSettings::lowBatteryDisarmKey.name);
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<KeepAwakeHost> host;
    std::shared_ptr<KeepAwakeRuntime> runtime;
    std::set<std::uint32_t> held;
    std::uint32_t lastID = 0;
    int thermal = 0;
    bool onBattery = false;
    std::optional<int> percent = 50;
    double clock = 1000;
};

// Each end of the open-lid holds and each step of the core that ends a
// session lets go of the assertion and the claim and refreshes the status
// once; a step that does not end it leaves both. (The reasons each end logs
// are checked in the controller and in the running delegate.)
TEST_F(KeepAwakeRuntimeTest, TheHoldsEndsAndTheCoresStepsEndTheSessionAndTheStatusFollows) {
    using Why = OpenLidHoldEnding::Why;
    struct Case {
        const char* name;
        std::function<void(KeepAwakeRuntimeTest&)> step;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"close while disarmed", [](KeepAwakeRuntimeTest& t) { t.host->holds->endAll({Why::lidClosed, {}}); }, true},
        {"close while armed", [](KeepAwakeRuntimeTest& t) { t.host->holds->endAll({Why::armedClose, {}}); }, true},
        {"turned hot", [](KeepAwakeRuntimeTest& t) { t.host->holds->endAll({Why::hot, {}}); }, true},
        {"an open-lid hold ends", [](KeepAwakeRuntimeTest& t) { t.host->holds->endAll({Why::endedByModule, "sleep timer"}); },
         true},
        {"unplugged at 20 %", [](KeepAwakeRuntimeTest& t) { powerChanged(*t.runtime, PowerStep::Phase::sourceChanging, 20); }, true},
        {"unplugged at 21 %", [](KeepAwakeRuntimeTest& t) { powerChanged(*t.runtime, PowerStep::Phase::sourceChanging, 21); }, false},
        {"the change handled at 20 %",
         [](KeepAwakeRuntimeTest& t) { powerChanged(*t.runtime, PowerStep::Phase::sourceHandled, 20); }, false},
        {"woke before the deadline", [](KeepAwakeRuntimeTest& t) { woke(*t.runtime, WakeStep::Phase::system); }, false},
    };
    for (const auto& c : cases) {
        runtime->startFromMenu("60m");
        ASSERT_TRUE(runtime->isActive()) << c.name;
        EXPECT_EQ(host->holds->holders(), std::vector<std::string>{"keepAwake"}) << c.name;
        const int refreshes = host->statusRefreshes;
        c.step(*this);
        EXPECT_EQ(runtime->isActive(), !c.ends) << c.name;
        EXPECT_EQ(held.size(), c.ends ? 0u : 1u) << c.name;
        EXPECT_EQ(host->holds->any(), !c.ends) << c.name;
        EXPECT_EQ(host->statusRefreshes, refreshes + (c.ends ? 1 : 0)) << c.name << ": the status follows each end";
        runtime->turnOff();  // each start reads the charger afresh
    }
}

// A runtime that goes mid-session takes its claim with it: nothing says the
// Mac is kept awake by a holder that is gone.
TEST_F(KeepAwakeRuntimeTest, ARuntimeDestroyedMidSessionLeavesNothingHeld) {
    runtime->startFromMenu("indefinitely");
    ASSERT_TRUE(host->holds->any());
    runtime.reset();
    EXPECT_FALSE(host->holds->any());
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
    host->holds->quitBegins();
    EXPECT_FALSE(runtime->isActive());
    EXPECT_FALSE(host->holds->any());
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
