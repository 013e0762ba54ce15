/*
 * Sets the simulated Mac's backup, tmutil and unmount-delay behaviour through command lines, then
 * looks at the result from a program's side. The first test checks replies and exit statuses
 * alone. The second runs the tmutil executable and reads its text, and the third unmounts a
 * plugged volume through DiskArbitration on a loop whose time the test controls. Settings stay in
 * force within a test, so the order of the steps matters.
 */
#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/DiskArbitration/DiskArbitration.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"


using SimTest::SimMacTest;

namespace {

// Runs the Mac's tmutil as a program would: its exit status and output.
std::pair<int, std::string> tmutil(const std::string& args) {
    // The lookup comes back empty while tmutil is set to missing, so there is nothing to run. The
    // -1 given then lies outside the 0 to 255 of a normal exit.
    const auto exe = Tools::executable(Tools::tmutilPath);
    if (!exe) return {-1, ""};
    return SimTest::runProgram(exe->string(), args);
}

}  // namespace

TEST_F(SimMacTest, BackupsAndTheTmutilToolAreDrivenFromTheCommandLine) {
    // Each row builds on the state left by the rows above: the second backup start exits 0 too,
    // but says a backup is already on. Wrong usage exits 2. Asking for status uses up no tool run,
    // so hang --times 2 still shows 2 left.
    SimTest::expectCommands({
        {"backup", 2, "backup needs start or stop"},
        {"backup pause", 2, "backup needs start or stop"},
        {"backup start", 0, "Time Machine is backing up"},
        {"backup start", 0, "already backing up"},
        {"status", 0, "Time Machine: backing up"},
        {"backup stop", 0, "Time Machine backup ended"},
        {"backup stop", 0, "is not backing up"},
        {"status", 0, "Time Machine: idle"},
        {"tmutil", 2, "tmutil needs hang, missing, garbage or ok"},
        {"tmutil explode", 2, "not 'explode'"},
        {"tmutil hang --times 0", 2, "--times needs a count from 1"},
        {"tmutil missing --times 2", 2, "takes no --times"},
        {"tmutil hang --times 2", 0, "tmutil hangs, the next 2 run(s)"},
        {"status", 0, "tool fault tmutil: hangs, next 2 run(s)"},
        {"tmutil missing", 0, "tmutil is not installed"},
        {"status", 0, "tool fault tmutil: not installed"},
        {"tmutil ok", 0, "tmutil works again"},
        {"tmutil ok", 0, "tmutil was working"},
        {"fail tmutil.status --times 1", 0, "tmutil.status fails the next 1 call(s)"},
    });
}

TEST_F(SimMacTest, TmutilPrintsTheBackupSessionAndItsFaults) {
    // The count of 1 limits the failure to the first run below; the second run must already answer
    // normally.
    ASSERT_EQ(Sim::Control::injectFailure("tmutil.status", std::nullopt, 1), Sim::Control::Result::done);
    auto [failed, nothing] = tmutil("status");
    EXPECT_EQ(failed, 1) << "the failure point makes the next run exit with its code";
    EXPECT_EQ(nothing.find("Running"), std::string::npos) << nothing;

    auto [idle, idleText] = tmutil("status");
    EXPECT_EQ(idle, 0);
    EXPECT_NE(idleText.find("Backup session status:\n{\n"), std::string::npos) << idleText;
    EXPECT_NE(idleText.find("    Running = 0;\n"), std::string::npos) << idleText;

    SimTest::runSim("backup start");
    auto [running, runningText] = tmutil("status");
    EXPECT_EQ(running, 0);
    EXPECT_NE(runningText.find("    Running = 1;\n"), std::string::npos) << runningText;

    auto [usage, usageText] = tmutil("startbackup");
    EXPECT_EQ(usage, 64);
    EXPECT_NE(usageText.find("Usage: tmutil status"), std::string::npos);

    // The backup started above is still on, yet this run exits 0 without the Running line, so a
    // zero status alone does not prove readable output.
    SimTest::runSim("tmutil garbage --times 1");
    auto [garbled, garbledText] = tmutil("status");
    EXPECT_EQ(garbled, 0);
    EXPECT_EQ(garbledText.find("Running = 1;"), std::string::npos) << garbledText;

    SimTest::runSim("tmutil missing");
    EXPECT_FALSE(Tools::executable(Tools::tmutilPath));
    SimTest::runSim("tmutil ok");
    EXPECT_TRUE(Tools::executable(Tools::tmutilPath));
}

TEST_F(SimMacTest, UnmountAnswersCanBeHeldBackUntilAfterTheWake) {
    SimTest::expectCommands({
        {"drive unmount-delay", 2, "drive unmount-delay needs seconds"},
        {"drive unmount-delay soon", 2, "not 'soon'"},
        {"drive unmount-delay 4000", 2, "0 to 3600 seconds"},
        {"drive unmount-delay 2.5", 0, "unmount answers arrive after 2.5 s"},
        {"status", 0, "drives: unmount answers arrive after 2.5 s awake"},
        {"drive unmount-delay 2.5", 0, "already arrive after 2.5 s"},
    });

    Dispatch::TestLoop loop;
    Volumes::Disk disk;
    disk.name = "Alpha";
    disk.uuid = "0A000000-0000-4000-8000-00000000000A";
    const auto bsd = Volumes::plug(disk);
    ASSERT_TRUE(bsd);
    auto session = DiskArbitration::DASessionCreate();
    ASSERT_TRUE(session);
    int answers = 0;
    // An empty dissenter means that nobody refused the unmount. The callback counts its calls, so
    // a second answer would show up as well as a missing one.
    DiskArbitration::DADiskUnmount(DiskArbitration::DADiskCreateFromBSDName(session, *bsd),
                                   [&](const DiskArbitration::DADiskRef&, const std::optional<DiskArbitration::Dissenter>& d) {
                                       EXPECT_FALSE(d);
                                       ++answers;
                                   });
    EXPECT_FALSE(Volumes::find("Alpha")->mountPoint) << "unmounted at once; only the answer waits";
    loop.runUntilIdle();
    loop.sleep(600);
    EXPECT_EQ(answers, 0) << "no awake time passes in sleep";
    // Only awake time counts towards the 2.5 s: 600 s asleep add nothing, 2.4 s fall short, and
    // 0.2 s more make 2.6 s and release the answer.
    loop.advance(2.4);
    EXPECT_EQ(answers, 0);
    loop.advance(0.2);
    EXPECT_EQ(answers, 1);
}
