// The automatic arming modules with the real program on a temporary
// simulated Mac: each trigger arms the Mac, which then stays awake with the
// lid closed, and sleeps once the trigger ends.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/Workspace/RunningApplications.h"

namespace {

using Preferences::Value;

class AutoArmEndToEnd : public RealAppTest {
protected:
    // Armed by the trigger, then the lid closes and the Mac stays up.
    void expectArmedThroughAClosedLid() {
        ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
        closeLidAndStayAwake();
    }
    void expectSleepAfterTheTriggerEnds() {
        EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
        EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    }
};

TEST_F(AutoArmEndToEnd, PluggingInArmsAlwaysOnAndUnpluggingLetsTheClosedMacSleep) {
    defaults()->set("alwaysOnAtHomeEnabled", Value(true));
    defaults()->set("alwaysOnArmsOnBattery", Value(false));
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return countContaining("alwaysOnAtHome launch, not arming") > 0; })) << logText();
    EXPECT_FALSE(flagSet()) << logText();
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::ac), Sim::Control::Result::done);
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

TEST_F(AutoArmEndToEnd, ConnectingTheChosenDriveArmsAndEjectingItLetsTheClosedMacSleep) {
    defaults()->set("armWhenDriveConnectsEnabled", Value(true));
    Preferences::Dictionary drive;
    drive.emplace("id", Value("0A1B2C3D-0000-4000-8000-000000000001"));
    drive.emplace("name", Value("Backup"));
    defaults()->set("armWhenDriveConnectsDrives", Value(Preferences::Array{Value(drive)}));
    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: no chosen drive is connected"); })) << logText();

    // A drive without a UUID is passed over, and nothing arms.
    Volumes::Disk bare;
    bare.name = "Untitled";
    ASSERT_TRUE(Volumes::plug(bare));
    ASSERT_TRUE(eventually([&] { return logged("drive watcher: a drive without a volume UUID is not followed"); })) << logText();
    EXPECT_FALSE(flagSet());

    Volumes::Disk backup;
    backup.name = "Backup";
    backup.uuid = "0a1b2c3d-0000-4000-8000-000000000001";
    ASSERT_TRUE(Volumes::plug(backup));
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: a chosen drive connected"); })) << logText();
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Volumes::unmount("Backup", true), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: a chosen drive disconnected"); })) << logText();
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

TEST_F(AutoArmEndToEnd, StartingTheChosenAppArmsAndQuittingItLetsTheClosedMacSleep) {
    ASSERT_EQ(Workspace::install({"com.example.render", "Render", "/Applications/Render.app"}), Sim::Control::Result::done);
    defaults()->set("armWhileAppRunsEnabled", Value(true));
    Preferences::Dictionary chosen;
    chosen.emplace("bundleID", Value("com.example.render"));
    chosen.emplace("name", Value("Render"));
    defaults()->set("armWhileAppRunsApps", Value(Preferences::Array{Value(chosen)}));
    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: no chosen app is running"); })) << logText();

    // An app without a bundle identifier is never counted.
    ASSERT_TRUE(Workspace::launch({std::nullopt, "Script", std::nullopt, std::nullopt, true}));
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: an app without a bundle identifier is never counted"); }))
        << logText();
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

}  // namespace
