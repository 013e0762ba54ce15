/*
 * Runs idle sleep through one closed-lid session on simulated time: network work must keep it
 * armed past the limit, and a quiet stretch must then end it.
 */
#include "Quillmoor/SleepPower/tests/SleepPowerEndToEnd.h"

namespace ArmingTest {

TEST_F(SleepPowerEndToEnd, SleepWhenIdleSleepsAQuietClosedMacAndNotABusyOne) {
    prefs()->set("timeLimitEnabled", true);
    startWithModuleHub();
    arm();
    ActivitySim::setBusy("network", true);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_TRUE(runtime<SleepWhenIdleRuntime>()->isWatching()) << logText();
    EXPECT_TRUE(logged("sleep when idle: watching for work (15 min)"));
    advance(20 * 60);
    EXPECT_TRUE(delegate->isEnabled) << "busy: still armed";
    EXPECT_TRUE(logged("sleep when idle: work network"));

    ActivitySim::setBusy("network", false);
    advance(14 * 60);
    EXPECT_TRUE(delegate->isEnabled);
    // Quiet time counts from the end of the work, so 14 + 2 = 16 minutes passes the 15-minute
    // limit.
    advance(2 * 60);
    EXPECT_FALSE(delegate->isEnabled) << logText();
    EXPECT_FALSE(flagSet());
    EXPECT_TRUE(logged("sleep when idle: nothing worked for 15 min with the lid closed; ending the session"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.timeLimitDisarm"), 1u);
}

}  // namespace ArmingTest
