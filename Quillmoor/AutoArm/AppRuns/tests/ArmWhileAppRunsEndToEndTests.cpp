/*
 * Drives the app from choosing Render, through its start and the closed lid, to its quit, after
 * which the Mac may sleep. Each step waits for the log line of the one before.
 */
#include "Quillmoor/AutoArm/tests/AutoArmEndToEnd.h"

namespace AutoArmEndToEndTest {

TEST_F(AutoArmEndToEnd, StartingTheChosenAppArmsAndQuittingItLetsTheClosedMacSleep) {
    chooseRenderToArmWhileItRuns();
    const pid_t app = launchWithTriggersWatched();
    // Waiting here settles that no chosen app was running at first, so the later start is seen as
    // a change.
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: no chosen app is running"); })) << logText();

    // An app without a bundle identifier is never counted.
    ASSERT_TRUE(Workspace::launch({std::nullopt, "Script", std::nullopt, std::nullopt, true}));
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: an app without a bundle identifier is never counted"); }))
        << logText();
    // Checked after the log line, when the launch has been handled.
    EXPECT_FALSE(flagSet());

    const auto open = Tools::executable(Tools::openPath);
    ASSERT_TRUE(open);
    const auto [status, output] = runCommand(open->string() + " -a Render");
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: a chosen app started"); })) << logText();
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Workspace::quit("com.example.render"), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: a chosen app quit"); })) << logText();
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

}  // namespace AutoArmEndToEndTest
