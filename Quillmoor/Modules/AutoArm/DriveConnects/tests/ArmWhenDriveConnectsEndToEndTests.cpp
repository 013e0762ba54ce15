/*
 * Drives the launched app through one chosen drive's connection and ejection, using its log lines
 * to tell when each step has been handled before checking whether the Mac is armed or sleeps.
 */
#include "Quillmoor/Modules/AutoArm/tests/AutoArmEndToEnd.h"

namespace AutoArmEndToEndTest {

TEST_F(AutoArmEndToEnd, ConnectingTheChosenDriveArmsAndEjectingItLetsTheClosedMacSleep) {
    defaults()->set("armWhenDriveConnectsEnabled", Value(true));
    Preferences::Dictionary drive;
    drive.emplace("id", Value("0A1B2C3D-0000-4000-8000-000000000001"));
    drive.emplace("name", Value("Backup"));
    defaults()->set("armWhenDriveConnectsDrives", Value(Preferences::Array{Value(drive)}));
    const pid_t app = launchWithTriggersWatched();
    // Waiting here ensures the app has looked and found no chosen drive, so the later arming comes
    // from the plug and not from the launch scan.
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: no chosen drive is connected"); })) << logText();

    // A drive without a UUID is passed over, and nothing arms.
    Volumes::Disk bare;
    bare.name = "Untitled";
    ASSERT_TRUE(Volumes::plug(bare));
    // The flag is checked only after the app has logged this drive; an earlier check could pass
    // before the drive was noticed.
    ASSERT_TRUE(eventually([&] { return logged("drive watcher: a drive without a volume UUID is not followed"); })) << logText();
    EXPECT_FALSE(flagSet());

    Volumes::Disk backup;
    backup.name = "Backup";
    // Lower case on purpose: the stored id has upper-case letters, so the match must ignore case.
    backup.uuid = "0a1b2c3d-0000-4000-8000-000000000001";
    ASSERT_TRUE(Volumes::plug(backup));
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: a chosen drive connected"); })) << logText();
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Volumes::unmount("Backup", true), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("arm when a drive connects: a chosen drive disconnected"); })) << logText();
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

}  // namespace AutoArmEndToEndTest
