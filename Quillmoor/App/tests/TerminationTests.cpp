// The quit sequence: the pid file goes only with a confirmed flag clear, and
// a duplicate instance touches nothing shared.

#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "QuillmoorCore/PidFile.h"

namespace {

class Termination : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        start();
        Application::setDelegate(delegate);
        Application::setExitHandler([this] { ++exits; });
        PidFile::write(::getpid(), "/somewhere/Quillmoor");
    }
    void TearDown() override {
        Application::setExitHandler(nullptr);
        Application::setDelegate(nullptr);
        Sim::Control::clearFailures();
        ArmingFixture::TearDown();
    }
    int exits = 0;
};

TEST_F(Termination, CleanQuitClearsTheFlagThenRemovesThePidFile) {
    arm();
    ASSERT_TRUE(flagSet());
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(flagSet());
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("clean exit"));
    // a second request while quitting does nothing more
    Application::terminate();
    EXPECT_EQ(exits, 1);
}

TEST_F(Termination, UnconfirmedClearKeepsThePidFileForTheNextLaunch) {
    arm();
    inject("lidSleep.clear");
    inject("rootDomain.open");
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"));
    EXPECT_FALSE(logged("clean exit"));
    EXPECT_GE(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 1u);
}

TEST_F(Termination, DuplicateInstanceLeavesSharedStateAlone) {
    arm();
    delegate->isDuplicateInstance = true;
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("duplicate-instance exit (shared state untouched)"));
    delegate->isDuplicateInstance = false;
    disarm();
}

class LaunchWithoutRootDomain : public ArmingTest::ArmingFixture {
public:
    void TearDown() override {
        Application::setExitHandler(nullptr);
        Application::setDelegate(nullptr);
        Sim::Control::clearFailures();
        ArmingFixture::TearDown();
    }
};

TEST_F(LaunchWithoutRootDomain, SaysQuillmoorCouldNotStartAndPromisesNoRetry) {
    inject("rootDomain.open");
    delegate = AppDelegate::make();
    Application::setDelegate(delegate);
    int exits = 0;
    Application::setExitHandler([&] { ++exits; });
    delegate->runLaunchCore();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(logged("launch ABORTED: could not open IOPMrootDomain connection"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.launchFailed"), 1u);
    EXPECT_EQ(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 0u) << "nothing retries after the process exits";
}

}  // namespace
