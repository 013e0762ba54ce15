// Bag Check's runtime with a fake environment: when its monitor starts,
// what the lid edges and the module switch do to it, its notification's
// responses, and the live wiring through the host.

#include <gtest/gtest.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckRuntime.h"

namespace {

// Replaces everything the runtime reaches outside itself with recorded calls, so a test can see
// which root domain was sampled, what was reported and how the switch was watched.
class BagCheckRuntimeTest : public ::testing::Test {
protected:
    // Also called by a test itself to get a fresh runtime for each of its rows; the recorded
    // values and counters are not cleared by it.
    void SetUp() override {
        BagCheckRuntime::Environment env;
        env.moduleEnabled = [this] { return enabled; };
        env.sample = [this](IOKit::io_service_t root) {
            // The samples carry no assertions, so incidents here have no holders; only time and
            // the armed state decide.
            sampledRoots.push_back(root);
            BagCheckSample s;
            s.wall = Time::now();
            s.awake = static_cast<double>(Time::awakeNanos()) / 1e9;
            s.continuous = static_cast<double>(Time::continuousNanos()) / 1e9;
            s.armed = armed;
            return s;
        };
        env.readLidClosed = [this](IOKit::io_service_t) { return lidClosed; };
        env.report = [this](const BagCheckIncident& incident) { reports.push_back(incident); };
        env.watchSwitch = [this](bool seen, std::function<void()> changed) -> std::shared_ptr<void> {
            ++watches;
            switchSeen = seen;
            // Kept so that a test can fire the switch change by hand, at the moment it chooses.
            switchChanged = std::move(changed);
            // A placeholder for the watch: the runtime just needs something to hold.
            return std::make_shared<int>(0);
        };
        env.log = [](const std::string&) {};
        env.showDetails = [this] { ++detailsShown; };
        runtime = BagCheckRuntime::make(std::move(env), 1);
    }

    // Declared before the runtime and so destroyed after it, which keeps the loop and the recorded
    // fields valid while the runtime goes away.
    Dispatch::TestLoop loop;
    bool enabled = true;
    bool armed = false;
    std::optional<bool> lidClosed = false;
    std::vector<IOKit::io_service_t> sampledRoots;
    std::vector<BagCheckIncident> reports;
    int watches = 0;
    std::optional<bool> switchSeen;  // what the runtime said it read
    std::function<void()> switchChanged;
    int detailsShown = 0;
    std::shared_ptr<BagCheckRuntime> runtime;
};

// Without a root domain there is no monitor, so even a 900 s close takes no sample and the switch
// is not watched.
TEST_F(BagCheckRuntimeTest, NothingIsFollowedBeforeTheCoreStarts) {
    runtime->lidEdge(true);
    loop.advance(900);
    runtime->lidEdge(false);
    EXPECT_FALSE(runtime->isStarted());
    EXPECT_TRUE(sampledRoots.empty());
    EXPECT_EQ(watches, 0);
}

TEST_F(BagCheckRuntimeTest, TheCoreStartMakesTheMonitorOnceOverItsRootDomain) {
    runtime->followCoreOn(42);
    // The second domain must be ignored: one watch in all, and each sample still on 42.
    runtime->followCoreOn(43);
    EXPECT_TRUE(runtime->isStarted());
    EXPECT_EQ(watches, 1);
    EXPECT_FALSE(runtime->isTracking()) << "an open lid is not followed";
    runtime->lidEdge(true);
    loop.advance(600);
    runtime->lidEdge(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0].awakeSeconds, 600);
    // The report checked above proves that samples were taken, so this loop is not passing on an
    // empty list.
    for (auto root : sampledRoots) EXPECT_EQ(root, 42u);
}

// No lid edge is sent here. Following can start only from the lid read inside followCoreOn, and a
// lid that cannot be read counts as not closed.
TEST_F(BagCheckRuntimeTest, ALidClosedWhenTheCoreStartsIsFollowedAtOnceOnlyWhileTheModuleIsOn) {
    struct Row { const char* what; std::optional<bool> lid; bool enabled; bool follows; };
    for (const Row& r : {Row{"closed, on", true, true, true}, Row{"closed, off", true, false, false},
                         Row{"unknown", std::nullopt, true, false}}) {
        SCOPED_TRACE(r.what);
        // Assigning the new runtime releases the previous row's, so its tracking does not carry
        // over.
        SetUp();
        lidClosed = r.lid;
        enabled = r.enabled;
        runtime->followCoreOn(1);
        // Being optional, switchSeen also shows a watch that was never set up, which a plain false
        // would hide in the "off" row.
        EXPECT_EQ(switchSeen, std::optional<bool>(r.enabled)) << "the watch starts from the switch as read";
        EXPECT_EQ(runtime->isTracking(), r.follows);
        EXPECT_EQ(runtime->isSampling(), r.follows);
    }
}

TEST_F(BagCheckRuntimeTest, TheModuleSwitchedOffWhileClosedStopsFollowing) {
    runtime->followCoreOn(1);
    runtime->lidEdge(true);
    ASSERT_TRUE(runtime->isSampling());
    ASSERT_TRUE(switchChanged);
    // The callback carries no value, so the runtime has to read the switch again and not assume
    // that it went off.
    switchChanged();  // still on: nothing changes
    EXPECT_TRUE(runtime->isSampling());
    // Well past 60 s, so an incident is open and would be reported if switching off merely paused
    // the following.
    loop.advance(700);
    enabled = false;
    switchChanged();
    EXPECT_FALSE(runtime->isSampling());
    EXPECT_FALSE(runtime->isTracking());
    // On again before the opening, so the empty report list shows that the period was forgotten
    // and not just held back by the switch.
    enabled = true;
    runtime->lidEdge(false);
    EXPECT_TRUE(reports.empty());
}

// The rows cover a click on the notification itself, its button, an unknown action of its own
// category, and the right action under a foreign category. The last two must return false and open
// nothing.
TEST_F(BagCheckRuntimeTest, OnlyItsNotificationsDefaultActionAndDetailsShowTheDetails) {
    EXPECT_EQ(runtime->notificationCategories(),
              (std::vector<UserNotificationCategory>{{"com.orvane.quillmoor.bagCheck", {{"details", "Show Details", true}}}}));
    struct Row { const char* category; std::string action; bool handled; };
    for (const Row& r : {Row{"com.orvane.quillmoor.bagCheck", Notifications::defaultActionIdentifier, true},
                         Row{"com.orvane.quillmoor.bagCheck", "details", true},
                         Row{"com.orvane.quillmoor.bagCheck", "dismiss", false},
                         Row{"com.example.other", "details", false}}) {
        SCOPED_TRACE(std::string(r.category) + " " + r.action);
        // The counter runs on across the rows, so each row compares the difference.
        const int before = detailsShown;
        UserNotificationResponse response;
        response.categoryIdentifier = r.category;
        response.actionIdentifier = r.action;
        EXPECT_EQ(runtime->handleNotificationResponse(response), r.handled);
        EXPECT_EQ(detailsShown - before, r.handled ? 1 : 0);
    }
}

// Keeps the lid followers and page requests it is given, so a test can call a follower as the core
// would.
struct LidFollowingHost : RecordingModuleHost {
    std::vector<CoreLidFollower> followers;
    std::vector<std::string> pagesShown;
    void followLidInsideCore(CoreLidFollower follower) override { followers.push_back(std::move(follower)); }
    void showModulePage(const std::string& moduleID) override { pagesShown.push_back(moduleID); }
};

// Checks the real wiring of makeLive: one follower registered with both callbacks set, and "Show
// Details" leading to the module's page through the same host.
TEST(BagCheckLiveRuntime, FollowsTheCoresLidThroughItsHostAndShowsItsPageThere) {
    auto host = std::make_shared<LidFollowingHost>();
    auto runtime = BagCheckRuntime::makeLive(host);
    ASSERT_EQ(host->followers.size(), 1u);
    EXPECT_TRUE(host->followers[0].coreStarted);
    EXPECT_TRUE(host->followers[0].lidEdge);
    UserNotificationResponse response;
    response.categoryIdentifier = "com.orvane.quillmoor.bagCheck";
    response.actionIdentifier = "details";
    EXPECT_TRUE(runtime->handleNotificationResponse(response));
    EXPECT_EQ(host->pagesShown, std::vector<std::string>{"bagCheck"});
    // The host holds the follower, not the runtime.
    std::weak_ptr<BagCheckRuntime> weak = runtime;
    runtime.reset();
    // Expires only if neither the follower's callbacks nor anything else in the host owns the
    // runtime.
    EXPECT_TRUE(weak.expired());
    // The host may outlive the runtime, so a late lid edge must find it gone and do nothing.
    host->followers[0].lidEdge(true);
}

}  // namespace
