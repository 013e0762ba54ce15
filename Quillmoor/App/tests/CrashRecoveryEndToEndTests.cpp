// Crash recovery when its pieces go missing, with the real programs on a
// temporary simulated Mac: a pid file that a full disk keeps from being
// written (at a first launch and at a watchdog relaunch), a watchdog killed
// before and during an armed session, and the application killed together
// with its watchdog.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileManager/FileManager.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/App/tests/RealAppTest.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/PidFile.h"

namespace {

using namespace std::chrono_literals;

const std::string pidFileFailed =
    "pid file could not be written (No space left on device); arming is refused until it is, retrying";
const std::string armBlocked = "arm blocked: pid file could not be written; crash recovery unavailable";

class CrashRecoveryEndToEnd : public RealAppTest {
protected:
    void TearDown() override {
        RealAppTest::TearDown();
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The application-support folder on a small file system of its own (a
    // tmpfs), or, where mounting is refused, behind the file layer's
    // full-disk failure point. The diagnostics log keeps room to grow, so
    // the test can read what the programs say about the rest.
    void putAppSupportOnASmallDisk() {
        mountPoint_ = FileManager::userApplicationSupportDirectory() / "Quillmoor";
        std::filesystem::create_directories(mountPoint_);
        mounted_ = ::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
        if (!mounted_) {
            ::setenv("QUILLMOOR_FULL_DISK", (mountPoint_ / ".disk-full").c_str(), 1);
            return;
        }
        const int log = ::open((mountPoint_ / "diagnostics.log").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(log, 0);
        ASSERT_EQ(::fallocate(log, FALLOC_FL_KEEP_SIZE, 0, 2 << 20), 0);
        ::close(log);
    }
    void fillDisk() {
        if (!mounted_) {
            std::ofstream(mountPoint_ / ".disk-full") << "full";
            return;
        }
        const int fd = ::open((mountPoint_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void freeDisk() {
        std::filesystem::remove(mountPoint_ / (mounted_ ? "filler" : ".disk-full"));
    }

    static bool noticePosted(const std::string& identifier) {
        for (const auto& d : Notifications::Center(QUILLMOOR_BUNDLE_ID).delivered())
            if (d.request.identifier == identifier) return true;
        return false;
    }
    static void killWatchdog() {
        auto job = Launchd::job(agentLabel);
        ASSERT_TRUE(job && job->pid > 0);
        const pid_t pid = job->pid;
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(eventually([&] {
            waitpid(pid, nullptr, WNOHANG);  // when this process adopted it
            return !watchdogRunning();
        }));
    }
    // An instance other than `old` runs and wrote its pid file, or at least
    // logged its launch after the unclean exit.
    static bool relaunchedAfter(pid_t old) {
        return eventually(
            [&] {
                return countLogged("launch (after previous unclean exit; restoration is rechecked below)") > 0 &&
                       logged("launch: recovering from unclean exit of pid " + std::to_string(old) +
                              "; clearing quillmoor kernel flag");
            },
            40s);
    }

    // The armed application and its watchdog killed at once: nothing of
    // Quillmoor is left to notice.
    void killBothWhileArmed(pid_t app) {
        ASSERT_TRUE(eventually(watchdogRunning)) << logText();
        const auto job = Launchd::job(agentLabel);
        ASSERT_EQ(::kill(job->pid, SIGKILL), 0);
        ASSERT_EQ(::kill(app, SIGKILL), 0);
        waitExit(app);
    }
    static std::optional<long long> batteryLowPowerMode() {
        for (const auto& [key, value] : Tools::settings().battery)
            if (key == "lowpowermode") return value;
        return std::nullopt;
    }
    static bool fansManual() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["F0Md"].bytes.at(0) == 1 && keys["F1Md"].bytes.at(0) == 1;
    }

    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(CrashRecoveryEndToEnd, WithoutRoomForThePidFileNothingArmsUntilItIsWritten) {
    putAppSupportOnASmallDisk();
    fillDisk();
    const pid_t app = launchAndWait();
    ASSERT_TRUE(eventually([&] { return logged(pidFileFailed); })) << logText();
    EXPECT_EQ(PidFile::read(), std::nullopt);

    // Every arm is refused, with the reason, while the record is missing.
    EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor:arm"})), 0);
    ASSERT_TRUE(eventually([&] { return logged(armBlocked); })) << logText();
    EXPECT_FALSE(flagSet());
    // The notice follows the line, once the centre has said it may be shown.
    EXPECT_TRUE(eventually([] { return noticePosted("com.orvane.quillmoor.pidFileUnavailable"); })) << logText();

    // Room again: the retried write lands and the arm goes through.
    freeDisk();
    ASSERT_TRUE(eventually([&] { return logged("pid file written after an earlier failure; crash recovery is active"); }))
        << logText();
    const auto record = PidFile::read();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, app);
    EXPECT_EQ(countLogged(pidFileFailed), 1u) << "logged once, however often retried";
    ASSERT_TRUE(armByLink());
    EXPECT_TRUE(flagSet());

    // The relaunch after a crash meets a full disk again: it clears the flag
    // the crash left, cannot write its own record, and refuses to arm.
    ASSERT_TRUE(eventually(watchdogRunning)) << logText();
    fillDisk();
    // The recovery removes the dead instance's pid file; a second name for
    // it keeps the room that file held from coming free.
    if (mounted_) {
        ASSERT_EQ(::link(PidFile::url().c_str(), (mountPoint_ / "old-pid-file").c_str()), 0);
    }
    ASSERT_EQ(kill(app, SIGKILL), 0);
    waitExit(app);
    ASSERT_TRUE(relaunchedAfter(app)) << logText();
    EXPECT_FALSE(flagSet());
    ASSERT_TRUE(eventually([&] { return countLogged(pidFileFailed) == 2; })) << logText();
    const size_t refusals = countLogged(armBlocked);
    EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor:arm"})), 0);
    ASSERT_TRUE(eventually([&] { return countLogged(armBlocked) == refusals + 1; })) << logText();
    EXPECT_FALSE(flagSet());
    freeDisk();
    ASSERT_TRUE(eventually([&] { return countLogged("pid file written after an earlier failure; crash recovery is active") == 2; }))
        << logText();
}

TEST_F(CrashRecoveryEndToEnd, AKilledWatchdogIsRegisteredAgainSoACrashStillClearsTheFlag) {
    // The application's own check, without launchd keeping the watchdog alive.
    ASSERT_EQ(Sim::Control::injectFailure("launchd.keepAlive", std::nullopt), Sim::Control::Result::done);
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("relaunch agent: registered, watchdog running (" + agentLabel + ")"); }))
        << logText();
    const std::string again = "relaunch agent: watchdog is no longer running; registering it again";

    // Gone before the arm: the arm notices it.
    killWatchdog();
    ASSERT_TRUE(armByLink());
    ASSERT_TRUE(eventually([&] { return countLogged(again) == 1 && watchdogRunning(); })) << logText();

    // Gone while armed: running again within seconds.
    killWatchdog();
    ASSERT_TRUE(eventually(watchdogRunning, 20s)) << logText();
    EXPECT_TRUE(flagSet());

    // The armed application dies; the watchdog brings it back and the new
    // instance clears the flag.
    ASSERT_EQ(kill(app, SIGKILL), 0);
    waitExit(app);
    ASSERT_TRUE(relaunchedAfter(app)) << logText();
    ASSERT_TRUE(eventually([] { return !flagSet(); })) << logText();
}

// launchd starts the killed watchdog again (its property list asks for it),
// and the watchdog relaunches the application, whose launch recovery gives
// back the lid-sleep flag and what the modules held.
TEST_F(CrashRecoveryEndToEnd, KilledTogetherWithFanBoostOnTheWatchdogComesBackAndSoDoesEverything) {
    Preferences::Defaults::standard()->set("fanBoostEnabled", true);
    const pid_t app = launchAndWait();
    ASSERT_TRUE(armByLink());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    ASSERT_TRUE(eventually(fansManual)) << logText();
    killBothWhileArmed(app);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(relaunchedAfter(app)) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    EXPECT_TRUE(eventually([] { return !fansManual(); })) << logText();
    EXPECT_TRUE(eventually(watchdogRunning)) << logText();
}

TEST_F(CrashRecoveryEndToEnd, KilledTogetherHoldingLowPowerModeTheWatchdogComesBackAndSoDoesEverything) {
    Preferences::Defaults::standard()->set("lowPowerWhileClosedEnabled", true);
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    ASSERT_EQ(batteryLowPowerMode(), 0);
    const pid_t app = launchAndWait();
    ASSERT_TRUE(armByLink());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return batteryLowPowerMode() == 1; })) << logText();
    killBothWhileArmed(app);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(flagSet()) << "nothing gave the flag back yet";
    ASSERT_TRUE(relaunchedAfter(app)) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    EXPECT_TRUE(eventually([] { return batteryLowPowerMode() == 0; })) << logText();
}
