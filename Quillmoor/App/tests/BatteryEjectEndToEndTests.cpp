// Battery Budget and Eject on Sleep with the real program on a temporary
// simulated Mac: the budget ends an armed closed session once the battery has
// dropped by it; the external drives are ejected at an ordinary lid sleep and
// come back at the wake, a busy one is named, and Time Machine's state keeps
// them where they are.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"

namespace {

using Preferences::Value;

// Fixture for tests that run the program as its own process and steer it from outside. A test sets
// preferences, power and drives on the simulated Mac before the launch, then moves the lid or the
// battery and reads the outcome from the log, the volume table and the delivered notifications.
// Because the program reacts in its own time, results are polled with eventually rather than read
// once.
class BatteryEjectEndToEnd : public RealAppTest {
protected:
    // False both for a volume the table does not know and for one that is known but has no mount
    // point.
    static bool mounted(const std::string& name) {
        auto d = Volumes::find(name);
        return d && d->mountPoint.has_value();
    }
    // Gives the first delivered notification with this identifier, or nothing. Callers wait for a
    // value before they dereference it.
    static std::optional<Notifications::Delivered> notice(const std::string& id) {
        for (const auto& d : Notifications::allDelivered())
            if (d.request.identifier == id) return d;
        return std::nullopt;
    }

    // Called before the launch, so both drives are present when the program starts. They are the 2
    // in the expected "ejecting 2 drive(s)" lines.
    void plugDrives() {
        for (const auto& [name, uuid] : {std::pair{"Alpha", "0A000000-0000-4000-8000-00000000000A"},
                                         std::pair{"Beta", "0B000000-0000-4000-8000-00000000000B"}}) {
            Volumes::Disk disk;
            disk.name = name;
            disk.uuid = uuid;
            ASSERT_TRUE(Volumes::plug(disk));
        }
    }
    // Only fits a close with no armed session, because it waits for the Mac to fall asleep. The
    // budget test arms first and therefore sets the lid directly.
    void closeLid() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        ASSERT_TRUE(eventually([] { return asleep(); })) << logText();
    }
    void openLid() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
        ASSERT_TRUE(eventually([] { return !asleep(); })) << logText();
    }
};

TEST_F(BatteryEjectEndToEnd, BatteryBudgetEndsTheClosedSessionAtItsBudget) {
    defaults()->set("batteryBudgetEnabled", Value(true));
    defaults()->set("batteryBudgetPercent", Value(5));
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    // The starting charge for the sums below: 90 - 87 = 3 points stays under the budget of 5, and
    // 90 - 85 = 5 reaches it.
    ASSERT_EQ(Sim::Control::setBatteryPercent(90), Sim::Control::Result::done);
    launchWithTriggersWatched();
    int signal = 0;
    // The arm is sent by a second run of the program. Its exit code covers that run alone, so the
    // flag is waited for separately.
    ASSERT_EQ(waitExit(launch({"--run-shortcut", "arm"}), signal), 0) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    // The battery may drop only after the count has started. If counting began at 87, the later 85
    // would be 2 points used and the session would go on.
    ASSERT_TRUE(eventually([] { return logged("battery budget: counting 5 points from 90% on battery"); })) << logText();

    ASSERT_EQ(Sim::Control::setBatteryPercent(87), Sim::Control::Result::done);
    // That nothing happens cannot be polled for, so the program gets some time to handle the
    // reading before the flag is checked.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    EXPECT_TRUE(flagSet()) << "3 of 5 points used";
    ASSERT_EQ(Sim::Control::setBatteryPercent(85), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return logged("battery budget: 5 points used; ending the session"); })) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    // The lid is still closed, so the Mac falls asleep once the session no longer keeps it awake.
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    // The power reading arrives inside the core's own handling, so the end may wait for it to finish.
    EXPECT_TRUE(logged("battery budget: session ending path ended") || logged("battery budget: session ending path deferred"))
        << logText();
    ASSERT_TRUE(eventually([] { return notice("com.orvane.quillmoor.batteryBudgetDisarm").has_value(); })) << logText();
    EXPECT_NE(notice("com.orvane.quillmoor.batteryBudgetDisarm")->request.body.find("used 5% of the battery"), std::string::npos);
}

TEST_F(BatteryEjectEndToEnd, EjectOnSleepUnmountsTheDrivesAtSleepAndReportsABusyOne) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    // Beta is made busy before the sleep, so its unmount is refused while Alpha's goes through.
    ASSERT_EQ(Volumes::setBusy("Beta", true), Sim::Control::Result::done);
    launchWithTriggersWatched();

    closeLid();
    // The count includes the busy drive: it is tried like the other, and only the answer shows
    // that it stays.
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: unmount answered (busy)"); })) << logText();
    ASSERT_TRUE(eventually([] { return !mounted("Alpha"); })) << logText();
    EXPECT_TRUE(mounted("Beta"));
    // Checked after the busy answer has been logged, so the missing notice is not just an answer
    // still on its way.
    EXPECT_FALSE(notice("com.orvane.quillmoor.ejectOnSleepBusy")) << "nothing is said while the Mac sleeps";

    openLid();
    ASSERT_TRUE(eventually([] { return mounted("Alpha"); })) << logText();
    // Either wake line may come first. The count is 1 because Alpha alone was ejected.
    EXPECT_TRUE(logged("eject on sleep: lid open, mounting 1 drive(s) again") || logged("eject on sleep: full wake, mounting 1 drive(s) again"))
        << logText();
    ASSERT_TRUE(eventually([] { return notice("com.orvane.quillmoor.ejectOnSleepBusy").has_value(); })) << logText();
    const auto busy = *notice("com.orvane.quillmoor.ejectOnSleepBusy");
    EXPECT_EQ(busy.request.title, "A drive was not ejected");
    // rfind from position 0 can match only at the start, so a result of 0 means the body begins
    // with the drive's name in curly quotes.
    EXPECT_EQ(busy.request.body.rfind("\u201cBeta\u201d could not be ejected", 0), 0u) << busy.request.body;
    EXPECT_EQ(countLogged("eject on sleep: 1 drive(s) could not be ejected and stayed connected"), 1u) << logText();
}

TEST_F(BatteryEjectEndToEnd, AnUnmountAnsweredAfterTheWakeMountsTheDriveAgainAtOnce) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    // Separates the unmount from its answer: the drives go while the Mac falls asleep, but the
    // program hears of it later.
    ASSERT_EQ(Volumes::setUnmountAnswerDelay(1.0), Sim::Control::Result::done);
    launchWithTriggersWatched();
    closeLid();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    ASSERT_TRUE(eventually([] { return !mounted("Alpha") && !mounted("Beta"); })) << logText();
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(1500)));
    EXPECT_EQ(countContaining("eject on sleep: unmount answered"), 0u) << "the answers wait for awake time";
    openLid();
    // One line for each drive, since both answers arrive after the wake.
    ASSERT_TRUE(eventually([] { return countLogged("eject on sleep: unmount finished after the wake; mounting it again") == 2; }))
        << logText();
    EXPECT_TRUE(eventually([] { return mounted("Alpha") && mounted("Beta"); })) << logText();
    // The wake itself finds no drive recorded as ejected, so each late answer has to bring its own
    // drive back.
    EXPECT_FALSE(logged("eject on sleep: full wake, mounting 2 drive(s) again")) << "nothing was ejected yet at the wake";
}

TEST_F(BatteryEjectEndToEnd, ARunningBackupOrAnUnreadableTimeMachineKeepsTheDrivesMounted) {
    defaults()->set("ejectOnSleepEnabled", Value(true));
    plugDrives();
    launchWithTriggersWatched();
    // The cases share one launch and run in order, each with its own sleep and wake.
    const struct {
        std::function<void()> arrange;
        std::string line;
    } cases[] = {
        {[] { Tools::setBackupRunning(true); }, "eject on sleep: will sleep, nothing ejected (Time Machine is backing up)"},
        {[] {
             // Ends the backup of the first case, so the cut-off output is the only reason left.
             // It says Running = yes but lacks the closing brace, and the expected line is "status
             // unknown", not "backing up".
             Tools::setBackupRunning(false);
             Tools::setFault("tmutil", {.stdoutText = "Backup session status:\n{\n    Running = yes;\n"});
         },
         "eject on sleep: will sleep, nothing ejected (Time Machine status unknown)"},
        {[] { Tools::setFault("tmutil", {.missing = true}); }, "eject on sleep: will sleep, nothing ejected (Time Machine status unknown)"},
    };
    for (const auto& c : cases) {
        c.arrange();
        // The second and third cases expect the same line, so a new occurrence must be counted; a
        // plain search would be satisfied by the earlier one.
        const size_t before = countLogged(c.line);
        closeLid();
        ASSERT_TRUE(eventually([&] { return countLogged(c.line) > before; })) << c.line << "\n" << logText();
        EXPECT_TRUE(mounted("Alpha"));
        EXPECT_TRUE(mounted("Beta"));
        openLid();
    }
    // With the tool answering again and no backup running, the same drives are ejected, which
    // shows that Time Machine's state was what kept them.
    Tools::clearFault("tmutil");
    closeLid();
    ASSERT_TRUE(eventually([] { return logged("eject on sleep: will sleep with the lid closed, ejecting 2 drive(s)"); })) << logText();
    EXPECT_TRUE(eventually([] { return !mounted("Alpha") && !mounted("Beta"); })) << logText();
}

}  // namespace
