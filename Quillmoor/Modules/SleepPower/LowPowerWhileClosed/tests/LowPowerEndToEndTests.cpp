// Low Power While Closed with the real program and the real helper daemon on
// a temporary simulated Mac: the battery profile's Low Power Mode is on while
// the armed Mac's lid is closed on battery, and the user's setting is back
// once the lid opens.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"

namespace {

using namespace std::chrono_literals;

class LowPowerEndToEnd : public RealAppTest {
protected:
    static std::optional<long long> batteryLowPowerMode() {
        for (const auto& [key, value] : Tools::settings().battery)
            if (key == "lowpowermode") return value;
        return std::nullopt;
    }

    static bool owesRestore() { return Preferences::Defaults::standard()->boolForKey("lowPowerWhileClosedOwesRestore"); }

    // Launches, arms and closes the lid on battery: Low Power Mode comes on.
    pid_t engageOnBattery() {
        Preferences::Defaults::standard()->set("lowPowerWhileClosedEnabled", true);
        EXPECT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
        EXPECT_EQ(batteryLowPowerMode(), 0);
        const pid_t app = launchAndWait();
        armByLink();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([] { return batteryLowPowerMode() == 1; })) << logText();
        EXPECT_TRUE(eventually([&] { return logged("low power while closed: helper replied engaged"); })) << logText();
        EXPECT_TRUE(owesRestore());
        return app;
    }

    Descendants descendants_;
};

TEST_F(LowPowerEndToEnd, ClosedLidOnBatteryTurnsLowPowerModeOnUntilTheLidOpens) {
    const pid_t app = engageOnBattery();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return batteryLowPowerMode() == 0; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("low power while closed: helper replied restored"); })) << logText();
    EXPECT_TRUE(eventually([] { return !owesRestore(); }));

    quitApp(app);
}

TEST_F(LowPowerEndToEnd, QuitWhileEngagedHandsTheSettingBack) {
    const pid_t app = engageOnBattery();
    ASSERT_FALSE(HasFailure());
    quitApp(app);
    EXPECT_EQ(batteryLowPowerMode(), 0);
    EXPECT_TRUE(logged("low power while closed: restore on quit -> restored")) << logText();
    EXPECT_FALSE(owesRestore());
}

TEST_F(LowPowerEndToEnd, TheLaunchAfterACrashHandsTheSettingBack) {
    const pid_t app = engageOnBattery();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(crashOnceWatched(app));
    EXPECT_EQ(batteryLowPowerMode(), 1);
    // The watchdog relaunches the application, which restores first thing.
    ASSERT_TRUE(eventually([&] { return logged("low power while closed: restoring after an unfinished session"); }, 30s)) << logText();
    ASSERT_TRUE(eventually([] { return batteryLowPowerMode() == 0; })) << logText();
    EXPECT_TRUE(eventually([] { return !owesRestore(); }));
}

}  // namespace
