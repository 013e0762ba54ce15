/*
 * Runs the launched app against a simulated adapter and follows one plug-in and one unplug through
 * to sleep.
 */
#include "Quillmoor/Modules/AutoArm/tests/AutoArmEndToEnd.h"

namespace AutoArmEndToEndTest {

TEST_F(AutoArmEndToEnd, PluggingInArmsAlwaysOnAndUnpluggingLetsTheClosedMacSleep) {
    defaults()->set("alwaysOnAtHomeEnabled", Value(true));
    defaults()->set("alwaysOnArmsOnBattery", Value(false));
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    const pid_t app = launchWithTriggersWatched();
    // The log line proves the launch decision was made; without this wait, the unset flag below
    // could merely mean the app hadn't decided yet.
    ASSERT_TRUE(eventually([&] { return countContaining("alwaysOnAtHome launch, not arming") > 0; })) << logText();
    EXPECT_FALSE(flagSet()) << logText();
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::ac), Sim::Control::Result::done);
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

}  // namespace AutoArmEndToEndTest
