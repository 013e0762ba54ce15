// Agent Notifications in the application: the hub starts its runtime with
// the rest, its postings reach the notification centre, and a click on one
// reaches it through the delegate before any other module. The switch itself
// is the runtime's (its tests are in the module's folder). A fake agent
// monitor and the fixture's recording centre.

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsRuntime.h"
#include "Quillmoor/App/tests/AgentsArmingFixture.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"

using namespace AgentAwareTest;

namespace {

class AgentNotificationsRouting : public ArmingTest::AgentsArmingFixture {};

TEST_F(AgentNotificationsRouting, OnAtLaunchPostsAndTakesItsClicksFirst) {
    prefs()->set("agentNotificationsEnabled", true);
    startWithModuleHub();
    const auto module = runtime<AgentNotificationsRuntime>();
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->isSubscribed());
    EXPECT_FALSE(logged("agent notifications: module on")) << "the launch reads the switch without a change";
    EXPECT_EQ(delegate->moduleHostRole().moduleHub()->runtimes().front(), module) << "offered every click first";

    agents->last->publish({thread("a", AgentActivity::running(), 0)});
    pump();
    agents->last->publish({thread("a", AgentActivity::waiting(WaitReason::approval), 1)});
    pump();
    const std::string id = "com.orvane.quillmoor.agentNotifications.1";
    ASSERT_EQ(center->posted.size(), 1u);
    Notifications::Request expected{id, "Claude", "Needs approval", "com.orvane.quillmoor.agentNotifications"};
    expected.threadIdentifier = "com.orvane.quillmoor.agentNotifications";
    expected.userInfo = {{"threadIds", {"claude:a"}}};
    expected.sound = "agent-notification-waiting.caf";
    EXPECT_EQ(center->posted[0], expected);

    delegate->handleNotificationResponse(
        {Notifications::defaultActionIdentifier, "com.orvane.quillmoor.agentNotifications", id, expected.userInfo});
    EXPECT_TRUE(logged("agent notifications: no app found for claude thread"));

    prefs()->set("agentNotificationsEnabled", false);
    pump();
    EXPECT_FALSE(module->isSubscribed());
    EXPECT_TRUE(logged("agent notifications: module off"));
    EXPECT_EQ(center->removed, std::vector<std::string>{id});
}

}  // namespace
