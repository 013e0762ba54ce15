// Agent Notifications on the delegate: the module switch at launch and on
// preference changes, and the delegate offering the controller a click
// before anyone else. A fake agent monitor and the fixture's recording centre.

#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"

using namespace AgentAwareTest;

namespace {

// Drives the switch through stored preferences and reads the effect from three places: the
// subscription, the log and the fake agent service.
class AgentNotificationsSwitch : public ArmingTest::ArmingFixture {
public:
    // The fake service is in place before the delegate is made.
    void SetUp() override {
        ArmingFixture::SetUp();
        agents = std::make_unique<FakeAgentService>();
        delegate = AppDelegate::make();
    }
    // The fake goes last, so it is still there while the base fixture tears down.
    void TearDown() override {
        ArmingFixture::TearDown();
        agents.reset();
    }
    // Counts whole log lines: the "] " before and the line end after keep a longer line with the
    // same beginning from matching.
    size_t count(const std::string& line) {
        const std::string text = logText();
        size_t n = 0;
        for (size_t at = text.find("] " + line + "\n"); at != std::string::npos; at = text.find("] " + line + "\n", at + 1)) ++n;
        return n;
    }
    bool subscribed() { return delegate->agentNotifications.isSubscribed(); }

    std::unique_ptr<FakeAgentService> agents;
};

TEST_F(AgentNotificationsSwitch, TheSwitchIsFollowedAndOtherPreferencesAreIgnored) {
    delegate->installAgentNotifications();
    pump();
    EXPECT_FALSE(subscribed()) << "off when missing";
    // With the switch off, not even a monitor has been asked for.
    EXPECT_EQ(agents->made, 0);

    prefs()->set("agentNotificationsSound", false);
    pump();
    EXPECT_FALSE(subscribed());
    // The sum is zero only if neither line was logged, so a change of another preference causes no
    // switching.
    EXPECT_EQ(count("agent notifications: module on") + count("agent notifications: module off"), 0u);

    prefs()->set("agentNotificationsEnabled", true);
    pump();
    EXPECT_TRUE(subscribed());
    prefs()->set("agentStatusEnabled", true);
    // Sets the value it already has. One "on" line and one handler below show that this does not
    // subscribe twice.
    prefs()->set("agentNotificationsEnabled", true);
    pump();
    EXPECT_EQ(count("agent notifications: module on"), 1u);
    EXPECT_EQ(agents->service->handlers.size(), 1u);

    prefs()->set("agentNotificationsEnabled", false);
    pump();
    // Changed after the switch is off: the module must stay unsubscribed and log no second "off".
    prefs()->set("agentStatusEnabled", false);
    pump();
    EXPECT_FALSE(subscribed());
    EXPECT_EQ(count("agent notifications: module off"), 1u);
}

TEST_F(AgentNotificationsSwitch, OnAtLaunchPostsAndTakesItsClicksFirst) {
    prefs()->set("agentNotificationsEnabled", true);
    delegate->installAgentNotifications();
    pump();
    ASSERT_TRUE(subscribed());
    EXPECT_EQ(count("agent notifications: module on"), 0u) << "the launch reads the switch without a change";

    // Published and pumped apart, so the module sees the thread go from running to waiting; the
    // single posting is for the waiting state.
    agents->last->publish({thread("a", AgentActivity::running(), 0)});
    pump();
    agents->last->publish({thread("a", AgentActivity::waiting(WaitReason::approval), 1)});
    pump();
    const std::string id = "com.orvane.quillmoor.agentNotifications.1";
    // An assertion that stops the test, because the first element is read below.
    ASSERT_EQ(center->posted.size(), 1u);
    Notifications::Request expected{id, "Claude", "Needs approval", "com.orvane.quillmoor.agentNotifications"};
    expected.threadIdentifier = "com.orvane.quillmoor.agentNotifications";
    expected.userInfo = {{"threadIds", {"claude:a"}}};
    expected.sound = "agent-notification-waiting.caf";
    EXPECT_EQ(center->posted[0], expected);

    // Plays a click on the posted notification with the same id and user info. The log line shows
    // that the click got as far as looking for the thread's app.
    delegate->handleNotificationResponse(
        {Notifications::defaultActionIdentifier, "com.orvane.quillmoor.agentNotifications", id, expected.userInfo});
    EXPECT_TRUE(logged("agent notifications: no app found for claude thread"));

    prefs()->set("agentNotificationsEnabled", false);
    pump();
    // Turning the switch off also takes back the notification that was already posted.
    EXPECT_EQ(center->removed, std::vector<std::string>{id});
}

}  // namespace
