// Which application shows an agent: the walk up its process chain to the
// nearest regular application, the desktop hosts' fixed table, bringing the
// application forward, and the front test of Agent Notifications. A fake
// process table and the simulated Mac's running applications.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AgentMonitor/Process/FakeProcessTable.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsController.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

using Workspace::ActivationPolicy;

// The walk reads processes from `table`, which `scope` puts in place for the length of a test.
// `scope` is declared last and so ends first, while the table and the temporary home still exist.
class AgentAppTest : public ::testing::Test {
protected:
    // The temporary home is a member and already in place here, so the reset happens under it.
    void SetUp() override { AppSupport::resetForTesting(); }

    // A simulated application; its pid.
    static std::int32_t launch(const std::string& name, std::optional<std::string> bundle,
                               ActivationPolicy policy = ActivationPolicy::regular, bool front = false) {
        Workspace::LaunchRequest r;
        r.name = name;
        r.bundleIdentifier = std::move(bundle);
        r.activate = front;
        r.activationPolicy = policy;
        const auto pid = Workspace::launch(r);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. A failed launch is reported and gives pid 0.
        EXPECT_TRUE(pid);
        return pid.value_or(0);
    }
    // The parent pid is the link the walk follows upwards.
    void process(std::int32_t pid, std::int32_t parent, const std::string& name = "zsh") {
        FakeProcessTable::Process p;
        p.info.pid = pid;
        p.info.parentPid = parent;
        p.info.name = name;
        table->put(p);
    }
    // Activity and session are fixed; the tests vary what decides the application: pid, host and
    // provider.
    static AgentThread agent(std::optional<std::int32_t> pid, std::optional<std::string> host = std::nullopt,
                             AgentProvider provider = AgentProvider::claude) {
        return AgentThread(provider, "s", pid, std::move(host), AgentActivity::waiting(WaitReason::approval), 0, false, false);
    }
    static std::optional<std::int32_t> found(const AgentThread& t) {
        const auto app = agentApp(t);
        return app ? std::optional(app->processIdentifier) : std::nullopt;
    }
    // Matches from the end of the line's prefix to the newline, so a longer message that merely
    // contains `line` doesn't count.
    static bool logged(const std::string& line) {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("] " + line + "\n") != std::string::npos;
    }

    TempHome home;
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    ScopedProcessSource scope{table};
};

TEST_F(AgentAppTest, TheWalkFindsTheNearestRegularApplicationElseTheHostsDesktopApp) {
    const auto terminal = launch("Terminal", "com.apple.Terminal");
    const auto helper = launch("Menu Extra", "com.example.extra", ActivationPolicy::accessory);
    const auto claude = launch("Claude", "com.anthropic.claudefordesktop");
    launch("Codex", std::nullopt);  // a Codex without its identifier is not the desktop app
    // The chain is 100, 90, helper, terminal. The helper is an application too, but an accessory
    // one, so the walk must go on past it.
    process(100, 90, "claude");
    process(90, helper);
    process(helper, terminal);
    process(terminal, 1, "Terminal");
    // This chain reaches pid 1 without meeting an application, which leaves the host as the
    // remaining clue.
    process(300, 1, "claude");

    struct Case {
        const char* name;
        AgentThread thread;
        std::optional<std::int32_t> app;
    };
    // A pid's own application or one above it is tried first, and the host's table is the
    // fallback. Claude is running and can be found that way; the running Codex has no bundle
    // identifier, so its host finds nothing.
    const std::vector<Case> cases{
        {"a terminal two shells up, past an accessory app", agent(100), terminal},
        {"the process is the application itself", agent(terminal), terminal},
        {"a desktop thread whose process cannot be read", agent(555, "claude-desktop"), claude},
        {"a chain without an application falls back to the host", agent(300, "claude-desktop"), claude},
        {"no usable pid", agent(1, "claude-desktop"), claude},
        {"no pid at all", agent(std::nullopt, "claude-desktop"), claude},
        {"hosts compare exactly", agent(std::nullopt, "Claude-Desktop"), std::nullopt},
        {"Codex's host with Codex not running", agent(std::nullopt, "Codex Desktop", AgentProvider::codex), std::nullopt},
        {"no host, nothing to walk", agent(555), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.thread), c.app) << c.name;

    EXPECT_EQ(agentAppBundleIdentifier("codex_work_desktop"), "com.openai.codex");
    // Two applications now share the identifier, and the one launched first is expected.
    const auto codex = launch("Codex", "com.openai.codex");
    launch("Codex", "com.openai.codex");
    EXPECT_EQ(found(agent(std::nullopt, "codex_work_desktop", AgentProvider::codex)), codex) << "the first one running";
}

// The starting process counts as the first. From 1000 there are 32 processes before the terminal,
// so it is out of reach; from 1001 there are 31, and the terminal is the 32nd and last one
// examined.
TEST_F(AgentAppTest, TheWalkEndsAfterThirtyTwoProcesses) {
    const auto terminal = launch("Terminal", "com.apple.Terminal");
    // 1000 → 1001 → … → 1031 → terminal: the terminal is the 33rd process.
    for (int i = 0; i < 31; ++i) process(1000 + i, 1001 + i);
    process(1031, terminal);
    process(terminal, 1);
    EXPECT_EQ(found(agent(1000)), std::nullopt);
    EXPECT_EQ(found(agent(1001)), terminal) << "as the 32nd process it is found";
}

TEST_F(AgentAppTest, RevealingBringsTheApplicationForwardAndLogsWhatItFound) {
    const auto terminal = launch("Terminal", "com.apple.Terminal");
    const auto noBundle = launch("Editor", std::nullopt);
    // Mail starts in front, so the check after the first reveal can pass only if the terminal was
    // really brought forward.
    launch("Mail", "com.apple.mail", ActivationPolicy::regular, true);
    // The terminal itself has no entry in the process table here. A parent's pid is enough to
    // match a running application.
    process(100, terminal);
    process(200, noBundle);

    revealAgentApp(agent(100), "agent notifications");
    EXPECT_EQ(Workspace::frontmostApplication()->processIdentifier, terminal);
    EXPECT_TRUE(logged("agent notifications: revealed claude thread in com.apple.Terminal"));

    // An application without a bundle identifier can still be revealed; the log shows "?" in its
    // place.
    revealAgentApp(agent(200, std::nullopt, AgentProvider::codex), "agent notifications");
    EXPECT_EQ(Workspace::frontmostApplication()->processIdentifier, noBundle);
    EXPECT_TRUE(logged("agent notifications: revealed codex thread in ?"));

    // With no application found, the front one must stay as the previous reveal left it, and the
    // log says so.
    revealAgentApp(agent(std::nullopt, "Codex Desktop", AgentProvider::codex), "agent notifications");
    EXPECT_EQ(Workspace::frontmostApplication()->processIdentifier, noBundle);
    EXPECT_TRUE(logged("agent notifications: no app found for codex thread"));
}

TEST_F(AgentAppTest, AnAgentIsInFrontWhileItsApplicationIsFrontmost) {
    using Controller = AgentNotificationsController;
    // Neither the agent's application nor a frontmost one exists yet. Two missing values must not
    // count as a match.
    EXPECT_FALSE(Controller::liveAgentAppIsInFront(agent(100))) << "no frontmost application";
    const auto terminal = launch("Terminal", "com.apple.Terminal", ActivationPolicy::regular, true);
    process(100, terminal);
    EXPECT_TRUE(Controller::liveAgentAppIsInFront(agent(100)));
    EXPECT_FALSE(Controller::liveAgentAppIsInFront(agent(std::nullopt, "claude-desktop"))) << "an app not found is not in front";
    launch("Mail", "com.apple.mail", ActivationPolicy::regular, true);
    // The agent and its process are unchanged; Mail coming forward is enough to turn the answer.
    EXPECT_FALSE(Controller::liveAgentAppIsInFront(agent(100)));
}

}  // namespace
