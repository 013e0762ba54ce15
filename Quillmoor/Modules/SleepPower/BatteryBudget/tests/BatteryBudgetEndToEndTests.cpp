/*
 * Runs the launched app against a simulated Mac: it arms through the shortcut, closes the lid,
 * drains the battery in two steps and follows the session to its end. The log, the armed flag, the
 * sleep state and the posted notice are the evidence.
 */
#include "Quillmoor/Modules/SleepPower/tests/BatteryEjectEndToEnd.h"

namespace BatteryEjectEndToEndTest {

TEST_F(BatteryEjectEndToEnd, BatteryBudgetEndsTheClosedSessionAtItsBudget) {
    // Settings and battery state are in place before the launch, so the app starts with them.
    defaults()->set("batteryBudgetEnabled", Value(true));
    defaults()->set("batteryBudgetPercent", Value(5));
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::setBatteryPercent(90), Sim::Control::Result::done);
    launchWithTriggersWatched();
    int signal = 0;
    ASSERT_EQ(waitExit(launch({"--run-shortcut", "arm"}), signal), 0) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    // The count must have begun at 90 before the charge changes, or the first drop would be
    // missed.
    ASSERT_TRUE(eventually([] { return logged("battery budget: counting 5 points from 90% on battery"); })) << logText();

    ASSERT_EQ(Sim::Control::setBatteryPercent(87), Sim::Control::Result::done);
    // No change is expected here, so there is nothing to wait for but a short while.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    EXPECT_TRUE(flagSet()) << "3 of 5 points used";
    // From 87 to 85 adds 2 to the 3 already used and meets the budget of 5.
    ASSERT_EQ(Sim::Control::setBatteryPercent(85), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return logged("battery budget: 5 points used; ending the session"); })) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    // The power reading arrives inside the core's own handling, so the end may wait for it to finish.
    EXPECT_TRUE(logged("battery budget: session ending path ended") || logged("battery budget: session ending path deferred"))
        << logText();
    ASSERT_TRUE(eventually([] { return notice("com.orvane.quillmoor.batteryBudgetDisarm").has_value(); })) << logText();
    EXPECT_NE(notice("com.orvane.quillmoor.batteryBudgetDisarm")->request.body.find("used 5% of the battery"), std::string::npos);
}

}  // namespace BatteryEjectEndToEndTest
