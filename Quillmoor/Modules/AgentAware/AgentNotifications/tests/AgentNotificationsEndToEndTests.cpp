// Agent Notifications with the real program on a temporary simulated Mac: a
// fake Claude Code session in the temporary home, run from a terminal (this
// test process, known to the Mac as Terminal), stops for approval. While
// Terminal is in front nothing pops up; with another app in front one
// notification comes, with the waiting sound, grouped and naming its agent;
// clicking it brings Terminal forward. Agent Light is on beside it: its log
// shows when the program has seen the agents' first update.

#include "Quillmoor/App/tests/ClaudeAgentTest.h"

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Sim/Control.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/RunningApplications.h"

namespace {

class AgentNotificationsEndToEnd : public ClaudeAgentTest {
protected:
    static std::vector<Notifications::Delivered> ours() {
        std::vector<Notifications::Delivered> out;
        for (auto& d : Notifications::allDelivered())
            if (d.application == QUILLMOOR_BUNDLE_ID) out.push_back(std::move(d));
        return out;
    }

    static std::optional<std::int32_t> frontmost() {
        auto app = Workspace::frontmostApplication();
        return app ? std::optional(app->processIdentifier) : std::nullopt;
    }

};

TEST_F(AgentNotificationsEndToEnd, ApprovalNotifiesOnceUnlessItsAppIsInFrontAndAClickBringsTheAppForward) {
    ASSERT_EQ(Sim::Control::setMagSafe3Port(true), Sim::Control::Result::done);
    Preferences::Defaults::standard()->set("agentLightEnabled", true);
    Preferences::Defaults::standard()->set("agentNotificationsEnabled", true);
    Workspace::LaunchRequest terminal;
    terminal.bundleIdentifier = "com.apple.Terminal";
    terminal.name = "Terminal";
    terminal.pid = static_cast<std::int32_t>(::getpid());
    terminal.activate = false;
    ASSERT_TRUE(Workspace::launch(terminal));
    startAgent();

    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("agent light: none -> working"); })) << logText();

    // The agent's terminal is in front: it stops for approval, and nothing pops up.
    ASSERT_EQ(Workspace::activate("com.apple.Terminal"), Sim::Control::Result::done);
    status("waiting", ",\"waitingFor\":\"permission prompt\"");
    ASSERT_TRUE(eventually([&] { return logged("agent light: working -> needsYou"); })) << logText();
    EXPECT_TRUE(ours().empty());
    EXPECT_EQ(countContaining("agent notifications: notify"), 0u) << logText();

    // Back at work, then waiting again with another app in front.
    status("busy");
    ASSERT_TRUE(eventually([&] { return logged("agent light: needsYou -> working"); })) << logText();
    Workspace::LaunchRequest mail;
    mail.bundleIdentifier = "com.apple.mail";
    mail.name = "Mail";
    const auto mailPid = Workspace::launch(mail);
    ASSERT_TRUE(mailPid);
    status("waiting", ",\"waitingFor\":\"permission prompt\"");
    ASSERT_TRUE(eventually([&] { return ours().size() == 1; })) << logText();
    EXPECT_TRUE(logged("agent notifications: notify 1 (waiting approval 1)")) << logText();
    const auto shown = ours().front();
    EXPECT_EQ(shown.request.identifier, "com.orvane.quillmoor.agentNotifications.1");
    EXPECT_EQ(shown.request.title, "app");
    EXPECT_EQ(shown.request.body, "Needs approval");
    EXPECT_EQ(shown.request.categoryIdentifier, "com.orvane.quillmoor.agentNotifications");
    EXPECT_EQ(shown.request.threadIdentifier, "com.orvane.quillmoor.agentNotifications");
    EXPECT_EQ(shown.request.sound, "agent-notification-waiting.caf");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/agent-notification-waiting.caf"));
    EXPECT_EQ(shown.request.userInfo, (nlohmann::json{{"threadIds", {"claude:sid"}}}));
    const auto [listed, text] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim notifications");
    EXPECT_NE(text.find("sound agent-notification-waiting.caf, thread com.orvane.quillmoor.agentNotifications"), std::string::npos)
        << text;
    EXPECT_EQ(frontmost(), mailPid);

    // Clicking it brings the agent's terminal forward.
    const auto [clicked, output] =
        runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim notifications click " + shown.request.identifier);
    EXPECT_EQ(clicked, 0) << output;
    EXPECT_TRUE(eventually([&] { return frontmost() == static_cast<std::int32_t>(::getpid()); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent notifications: revealed claude thread in com.apple.Terminal"); }))
        << logText();
    EXPECT_EQ(countContaining("agent notifications: notify"), 1u) << "one notification in all";

    quitApp(app);
}

}  // namespace
