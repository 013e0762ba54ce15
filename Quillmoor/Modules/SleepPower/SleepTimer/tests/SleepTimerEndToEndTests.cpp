/*
 * Drives the sleep timer through the module hub with simulated sound, power and time, once to a
 * real sleep and wake and once to a blocked sleep. Preferences are set before startWithModuleHub.
 */
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerEndToEnd.h"

namespace ArmingTest {

TEST_F(SleepPowerEndToEnd, TheSleepTimerFadesTheSoundAndPutsTheMacToSleep) {
    prefs()->set("sleepTimerEnabled", true);
    prefs()->set("sleepTimerMinutes", 5);
    startWithModuleHub();
    ASSERT_EQ(AudioSim::setVolume(speakers, 0, 0.8f), Sim::Control::Result::done);
    auto items = delegate->moduleHub->statusMenuItems();
    ASSERT_TRUE(items.count(ModuleMenuSlot::sleepTimer));
    EXPECT_EQ(items[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleep in 5 Minutes");
    items[ModuleMenuSlot::sleepTimer]->trigger();
    pump();
    EXPECT_TRUE(logged("sleep timer: started (5 min)"));
    EXPECT_EQ(delegate->moduleHub->statusMenuItems()[ModuleMenuSlot::sleepTimer]->text().toStdString(), "Sleeping in 5 min");

    // After 260 of 300 s, 40 s are left, so the level is 0.8 x 0.75 = 0.6. The next 45 s run 5 s
    // past the end.
    advance(4 * 60 + 20);
    EXPECT_NEAR(volume(), 0.6f, 1e-4) << "three quarters with 40 s left";
    EXPECT_FALSE(asleep());
    advance(45);
    EXPECT_TRUE(asleep()) << logText();
    EXPECT_NEAR(volume(), 0.0f, 1e-6);
    EXPECT_TRUE(logged("sleep timer: sleep requested (accepted)"));

    ASSERT_EQ(Sim::Control::wake(true, 600), Sim::Control::Result::done);
    pump();
    EXPECT_NEAR(volume(), 0.8f, 1e-4) << logText();
    EXPECT_TRUE(logged("sleep timer: volume restored (wake)"));
}

TEST_F(SleepPowerEndToEnd, ABlockedSleepIsReportedAfterThirtySeconds) {
    prefs()->set("sleepTimerEnabled", true);
    prefs()->set("sleepTimerMinutes", 5);
    startWithModuleHub();
    ASSERT_EQ(SleepRequestSim::set({SleepRequestSim::Mode::block}), Sim::Control::Result::done);
    runtime<SleepTimerRuntime>()->chooseFromMenu();
    // Stops 1 s past the end, with the request made but blocked. The next 30 s complete the wait
    // before the report.
    advance(5 * 60 + 1);
    EXPECT_FALSE(asleep());
    advance(30);
    EXPECT_TRUE(logged("sleep timer: the Mac did not sleep (none named)")) << logText();
    EXPECT_EQ(center->count(SleepTimerRuntime::noticeIdentifier), 1u);
}

}  // namespace ArmingTest
