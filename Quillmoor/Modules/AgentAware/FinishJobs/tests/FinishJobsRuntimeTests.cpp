// The Finish Jobs runtime with environments of the test's own: installing
// the source's environment, re-notifying Finish Work on preference changes,
// and the drive-awake assertion.

#include <gtest/gtest.h>

#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsRuntime.h"

namespace {

class FinishJobsRuntimeTest : public ::testing::Test {
protected:
    // The fake drive side: the test sets the mounted and refusal flags, fires drive edges by hand,
    // and reads back what is held, released and logged.
    FinishJobsDriveAwake::Environment driveEnvironment() {
        FinishJobsDriveAwake::Environment env;
        env.externalDriveMounted = [this] { return driveMounted; };
        env.watchDrives = [this](std::function<void()> handler) {
            ++subscriptions;
            onDriveEdge = std::move(handler);
            // A non-null pointer stands for the subscription; its content is never read.
            return std::make_shared<int>(0);
        };
        // Each grant has a new id starting at 1, so a second hold can be told from the first; no
        // value means the system refused.
        env.hold = [this]() -> std::optional<std::uint32_t> {
            if (refuse) return std::nullopt;
            held = ++nextID;
            return held;
        };
        env.release = [this](std::uint32_t id) {
            released.push_back(id);
            held.reset();
        };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        return env;
    }

    // Drive and runtime log into the same list, which lets a test check the order of lines across
    // both.
    std::shared_ptr<FinishJobsRuntime> makeRuntime(bool released = true) {
        FinishJobsRuntime::Environment env;
        env.isReleased = released;
        env.source = source;
        // Starts from the inert environment and replaces the switch alone, so no real assertion
        // list is read.
        env.sourceEnvironment = FinishJobsSource::defaultEnvironment();
        env.sourceEnvironment.isModuleOn = [this] { return moduleOn; };
        env.driveAwake = driveEnvironment();
        env.observeSwitch = [this](std::function<void()> handler) {
            preferencesChanged = std::move(handler);
            return std::make_shared<int>(0);
        };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        return FinishJobsRuntime::make(env);
    }

    std::shared_ptr<FinishJobsSource> source = std::make_shared<FinishJobsSource>();
    bool moduleOn = true;
    bool driveMounted = false;
    bool refuse = false;
    int subscriptions = 0;
    std::uint32_t nextID = 0;
    std::optional<std::uint32_t> held;
    std::vector<std::uint32_t> released;
    std::vector<std::string> lines;
    std::function<void()> onDriveEdge;
    std::function<void()> preferencesChanged;
    int switchNotices = 0;
};

// The test's switch is on, yet the source still answers off: an unreleased runtime must neither
// install its environment nor subscribe to anything.
TEST_F(FinishJobsRuntimeTest, ABuildWithoutTheModuleStartsWithoutEffect) {
    auto runtime = makeRuntime(false);
    runtime->start(false);
    EXPECT_FALSE(source->isModuleOn());
    EXPECT_FALSE(preferencesChanged);
    EXPECT_FALSE(source->onAppsRunningChanged);
}

TEST_F(FinishJobsRuntimeTest, PreferenceChangesReNotifyFinishWorkAndOffEndsTheDriveWish) {
    source->onSwitchesChanged = [this] { ++switchNotices; };
    auto runtime = makeRuntime();
    runtime->start(false);
    EXPECT_TRUE(source->isModuleOn()) << "the live environment is installed";
    // Starting already notifies once, so the later preference change is counted as the second
    // notice.
    EXPECT_EQ(switchNotices, 1);
    ASSERT_TRUE(preferencesChanged);

    // Plants an answer, so that its absence afterwards shows that a preference change drops the
    // cache.
    source->cache = FinishJobsSource::Cache{};
    preferencesChanged();  // an unrelated preference
    EXPECT_EQ(switchNotices, 2);
    EXPECT_FALSE(source->cache);
    EXPECT_TRUE(lines.empty()) << "nothing logged";

    driveMounted = true;
    source->onAppsRunningChanged(true);
    ASSERT_TRUE(held);
    moduleOn = false;
    preferencesChanged();
    // The order matters: the module is logged as off before the drive assertion goes.
    EXPECT_EQ(lines, (std::vector<std::string>{"finish jobs: drive awake on", "finish jobs: module off",
                                               "finish jobs: drive awake off"}));
    EXPECT_FALSE(held);
}

TEST_F(FinishJobsRuntimeTest, TheDriveAssertionFollowsTheWishAndTheDrives) {
    auto drive = std::make_shared<FinishJobsDriveAwake>(driveEnvironment());
    drive->setWanted(true);
    drive->setWanted(true);
    EXPECT_EQ(subscriptions, 1) << "wanted twice subscribes once";
    EXPECT_FALSE(held) << "no external drive";

    driveMounted = true;
    // The drive is mounted but the hold is refused; the wish must survive this, since no further
    // call to setWanted precedes the next edge.
    refuse = true;
    onDriveEdge();
    EXPECT_EQ(lines.back(), "finish jobs: drive awake refused by the system");
    refuse = false;
    onDriveEdge();
    EXPECT_TRUE(held) << "the refusal is tried again at the next edge";
    driveMounted = false;
    onDriveEdge();
    EXPECT_FALSE(held);
    EXPECT_EQ(lines.back(), "finish jobs: drive awake off");

    driveMounted = true;
    onDriveEdge();
    // The drive is still mounted here, so ending the wish alone must release the assertion and
    // drop the subscription.
    drive->setWanted(false);
    EXPECT_FALSE(held) << "released at once";
    EXPECT_FALSE(drive->token);
}

TEST_F(FinishJobsRuntimeTest, QuittingReleasesTheDriveAssertion) {
    auto runtime = makeRuntime();
    runtime->start(false);
    driveMounted = true;
    source->onAppsRunningChanged(true);
    ASSERT_TRUE(held);
    runtime->appWillQuit();
    EXPECT_FALSE(held);
    // Exactly one release: quitting must not give the same id back twice.
    EXPECT_EQ(released.size(), 1u);
}

}  // namespace
