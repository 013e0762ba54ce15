/*
 * Takes the armed program through one lid cycle on the simulated Mac, pumping after each lid
 * change so that the mute and the log have settled before they are read.
 */
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerEndToEnd.h"

namespace ArmingTest {

TEST_F(SleepPowerEndToEnd, QuietCloseMutesAtCloseAndUnmutesAtOpen) {
    prefs()->set("quietCloseEnabled", true);
    startWithModuleHub();
    arm();
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    EXPECT_TRUE(muted());
    EXPECT_TRUE(logged("quiet close: muted output"));
    Sim::Control::setLid(Sim::LidState::open);
    pump();
    EXPECT_FALSE(muted());
    EXPECT_TRUE(logged("quiet close: restored output (lid opened)"));
}

}  // namespace ArmingTest
