/*
 * Drives the launched app through closing and opening the lid with simulated volumes and a
 * simulated Time Machine tool, then checks its log lines, the mounted drives and the notices. Each
 * test stores the setting and plugs in Alpha and Beta before launch, so the app starts with the
 * module on and both drives present. Work finishes asynchronously, so `eventually` waits for an
 * expected line or state. Checks that something did not happen come after such a wait, or they
 * would pass merely by being early.
 */
#include "Quillmoor/Modules/SleepPower/tests/BatteryEjectEndToEnd.h"

namespace BatteryEjectEndToEndTest {

TEST_F(BatteryEjectEndToEnd, EjectOnSleepUnmountsTheDrivesAtSleepAndReportsABusyOne) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    ASSERT_EQ(Volumes::setBusy("Beta", true), Sim::Control::Result::done);
    launchWithTriggersWatched();

    closeLid();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: unmount answered (busy)"); })) << logText();
    ASSERT_TRUE(eventually([] { return !mounted("Alpha"); })) << logText();
    // Meaningful only because the busy answer has already been logged: Beta's unmount was tried
    // and refused, and is not just still on its way.
    EXPECT_TRUE(mounted("Beta"));
    EXPECT_FALSE(notice("com.orvane.quillmoor.ejectOnSleepBusy")) << "nothing is said while the Mac sleeps";

    openLid();
    ASSERT_TRUE(eventually([] { return mounted("Alpha"); })) << logText();
    // Opening the lid and the full wake both bring drives back, and whichever arrives first does
    // the work, so either line is right.
    EXPECT_TRUE(logged("eject on sleep: lid open, mounting 1 drive(s) again") || logged("eject on sleep: full wake, mounting 1 drive(s) again"))
        << logText();
    ASSERT_TRUE(eventually([] { return notice("com.orvane.quillmoor.ejectOnSleepBusy").has_value(); })) << logText();
    const auto busy = *notice("com.orvane.quillmoor.ejectOnSleepBusy");
    EXPECT_EQ(busy.request.title, "A drive was not ejected");
    // `rfind` with position 0 is a prefix test: the body has to begin with the quoted drive name.
    EXPECT_EQ(busy.request.body.rfind("\u201cBeta\u201d could not be ejected", 0), 0u) << busy.request.body;
    EXPECT_EQ(countLogged("eject on sleep: 1 drive(s) could not be ejected and stayed connected"), 1u) << logText();
}

TEST_F(BatteryEjectEndToEnd, AnUnmountAnsweredAfterTheWakeMountsTheDriveAgainAtOnce) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    ASSERT_EQ(Volumes::setUnmountAnswerDelay(1.0), Sim::Control::Result::done);
    launchWithTriggersWatched();
    closeLid();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    ASSERT_TRUE(eventually([] { return !mounted("Alpha") && !mounted("Beta"); })) << logText();
    // Longer than the 1 s answer delay, so the answers would have shown up by now if the delay
    // also ran down during sleep.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(1500)));
    EXPECT_EQ(countContaining("eject on sleep: unmount answered"), 0u) << "the answers wait for awake time";
    openLid();
    // One line for each drive: both unmounts were still unanswered at the wake, so each is handed
    // back on its own when its answer comes.
    ASSERT_TRUE(eventually([] { return countLogged("eject on sleep: unmount finished after the wake; mounting it again") == 2; }))
        << logText();
    EXPECT_TRUE(eventually([] { return mounted("Alpha") && mounted("Beta"); })) << logText();
    EXPECT_FALSE(logged("eject on sleep: full wake, mounting 2 drive(s) again")) << "nothing was ejected yet at the wake";
}

TEST_F(BatteryEjectEndToEnd, ARunningBackupOrAnUnreadableTimeMachineKeepsTheDrivesMounted) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    launchWithTriggersWatched();
    const struct {
        std::function<void()> arrange;
        std::string line;
    } cases[] = {
        {[] { Tools::setBackupRunning(true); }, "eject on sleep: will sleep, nothing ejected (Time Machine is backing up)"},
        {[] {
             // The backup is switched off first, so only the unreadable text can be what holds the
             // eject back.
             Tools::setBackupRunning(false);
             Tools::setFault("tmutil", {.stdoutText = "Backup session status:\n{\n    Running = yes;\n"});
         },
         "eject on sleep: will sleep, nothing ejected (Time Machine status unknown)"},
        {[] { Tools::setFault("tmutil", {.missing = true}); }, "eject on sleep: will sleep, nothing ejected (Time Machine status unknown)"},
    };
    // The missing tool cannot start at all, which gives the same unknown reading as the garbled
    // output.
    for (const auto& c : cases) {
        c.arrange();
        // The last two cases wait for the same line, so a plain search would find the earlier one;
        // only a higher count proves that this lid close logged it.
        const size_t before = countLogged(c.line);
        closeLid();
        ASSERT_TRUE(eventually([&] { return countLogged(c.line) > before; })) << c.line << "\n" << logText();
        EXPECT_TRUE(mounted("Alpha"));
        EXPECT_TRUE(mounted("Beta"));
        openLid();
    }
    // With the fault gone and the backup still off from the second case, the same drives do get
    // ejected, which shows that the readings alone had kept them mounted.
    Tools::clearFault("tmutil");
    closeLid();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    EXPECT_TRUE(eventually([] { return !mounted("Alpha") && !mounted("Beta"); })) << logText();
}

}  // namespace BatteryEjectEndToEndTest
