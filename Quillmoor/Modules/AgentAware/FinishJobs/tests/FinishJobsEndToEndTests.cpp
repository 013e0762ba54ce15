// Finish Jobs on the delegate with its live environment on a temporary
// simulated Mac: a real process standing for Safari holds a download's
// assertion and an external drive is plugged in. Finish Work, Then Sleep
// hands the download off; the drive is kept from spinning down while it
// runs (also across an unplug and a plug), and once Safari is done the drive
// may sleep and, after the grace time, so may the Mac. A virtual clock
// drives the re-checks; a fake agent monitor reports no agents.

#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsRuntime.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Workspace/RunningApplications.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>

using namespace AgentAwareTest;

namespace {

class FinishJobsEndToEnd : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        agents = std::make_unique<FakeAgentService>();
        FinishJobsSource::replaceShared(std::make_shared<FinishJobsSource>());
        prefs()->set("finishWorkEnabled", true);
        prefs()->set("finishJobsEnabled", true);
        makeDelegate();
        runtime = FinishJobsRuntime::make(FinishJobsRuntime::liveEnvironment());
        // Finish Work's runtime takes the hand-off from the menu row.
        auto finishWork = FinishWorkRuntime::make(FinishWorkRuntime::liveEnvironment(delegate->moduleHostReference()));
        ASSERT_NO_FATAL_FAILURE(startArmingCoreWith(loggingHub({runtime, finishWork})));
        pump();
        agents->last->publish({});
        pump();
    }
    void TearDown() override {
        if (safari > 0) {
            kill(safari, SIGKILL);
            waitpid(safari, nullptr, 0);
        }
        runtime->appWillQuit();
        runtime.reset();
        ArmingFixture::TearDown();
        agents.reset();
        FinishJobsSource::replaceShared(nullptr);
    }

    // A copy of the simulated Mac's tool named Safari, holding a download's assertion.
    void startSafari() {
        const auto program = home_->root() / "Safari";
        std::filesystem::copy_file(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim", program);
        safari = fork();
        if (safari == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            execl(program.c_str(), "Safari", "hold", "PreventUserIdleSystemSleep", "--name", "Downloading", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(waitFor([&] { return holds(safari, "PreventUserIdleSystemSleep"); }));
        Workspace::LaunchRequest app;
        app.bundleIdentifier = "com.apple.Safari";
        app.name = "Safari";
        app.pid = safari;
        app.activate = false;
        ASSERT_TRUE(Workspace::launch(app));
    }
    // It lets go of its assertion and quits.
    void endSafari() {
        kill(safari, SIGTERM);
        waitpid(safari, nullptr, 0);
        safari = 0;
    }

    bool holds(pid_t pid, const std::string& type) {
        for (const auto& a : machine().assertions)
            if (a.owner.process.pid == pid && a.properties.value("AssertType", "") == type) return true;
        return false;
    }
    bool driveKeptAwake() {
        for (const auto& a : machine().assertions) {
            if (a.owner.process.pid == ::getpid() && a.properties.value("AssertType", "") == "PreventDiskIdle" &&
                a.properties.value("AssertName", "") == "Quillmoor Finish Jobs: drive awake")
                return true;
        }
        return false;
    }
    // Another process's change on the Mac, in real time.
    static bool waitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    }
    void plugDrive() {
        Volumes::Disk disk;
        disk.uuid = "0A1B2C3D-0000-4000-8000-000000000001";
        disk.name = "Backup";
        ASSERT_TRUE(Volumes::plug(disk));
        pump();
    }
    void recheck(double seconds) {
        loop->advance(seconds);
        pump();
    }
    std::unique_ptr<FakeAgentService> agents;
    std::shared_ptr<FinishJobsRuntime> runtime;
    pid_t safari = 0;
};

TEST_F(FinishJobsEndToEnd, AnExternalDriveStaysAwakeWhileTheHandedOffAppWorksAndMaySleepAfter) {
    plugDrive();
    startSafari();
    EXPECT_EQ(menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).statusLine, "Safari") << "named by the application, not the process";
    EXPECT_FALSE(driveKeptAwake()) << "nothing is held before the hand-off";

    menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).handOff();
    pump();
    EXPECT_TRUE(logged("finish work: handed off 0 thread(s) and 1 app job(s)")) << logText();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_TRUE(driveKeptAwake());
    EXPECT_TRUE(logged("finish jobs: drive awake on"));

    // The drive list is followed live while the app works.
    ASSERT_EQ(Volumes::unplug("Backup"), Sim::Control::Result::done);
    pump();
    EXPECT_FALSE(driveKeptAwake());
    EXPECT_EQ(timesLogged("finish jobs: drive awake off"), 1u);
    plugDrive();
    EXPECT_TRUE(driveKeptAwake());
    recheck(10);
    EXPECT_TRUE(driveKeptAwake()) << "still downloading";

    endSafari();
    recheck(10);
    EXPECT_FALSE(driveKeptAwake()) << "the app is done: the drive may sleep";
    EXPECT_EQ(timesLogged("finish jobs: drive awake off"), 2u);
    EXPECT_TRUE(delegate->isArmed()) << "the Mac waits out the grace time";

    recheck(125);
    EXPECT_FALSE(delegate->isArmed()) << "then it may sleep too";
    EXPECT_FALSE(driveKeptAwake());
}

}  // namespace
