// Awake While Connected and Home Server with the real program on a temporary
// simulated Mac: a remote session keeps the closed Mac awake until it ends,
// and Home Server keeps it armed from the moment the user logs in.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Network/RemoteSessions.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

using Preferences::Value;

class RemoteArmingEndToEnd : public RealAppTest {
protected:
    // Time passes on the Mac until the line is logged.
    bool passUntilLogged(const std::string& line, double step = 5, int steps = 12) {
        for (int i = 0; i < steps && !logged(line); ++i) {
            if (Sim::Control::passTime(step) != Sim::Control::Result::done) return false;
            eventually([&] { return logged(line); }, std::chrono::milliseconds(500));
        }
        return logged(line);
    }
};

TEST_F(RemoteArmingEndToEnd, ARemoteSessionKeepsTheClosedMacAwakeAndItsEndLetsItSleep) {
    defaults()->set("awakeWhileConnectedEnabled", Value(true));
    defaults()->set("awakeWhileConnectedPollSeconds", Value(5));
    defaults()->set("awakeWhileConnectedLingerMinutes", Value(1));
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("awake while connected: logins 0, ssh 0, screen sharing 0"); })) << logText();
    EXPECT_FALSE(flagSet());

    // Someone logs in over SSH; the next check arms the Mac.
    const auto session = RemoteSessionsSim::open({.kind = RemoteSessionsSim::Kind::ssh, .from = "10.0.0.5"});
    ASSERT_TRUE(session.session);
    ASSERT_TRUE(passUntilLogged("awake while connected: logins 1, ssh 1, screen sharing 0")) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    closeLidAndStayAwake();

    // netstat failing for a while does not end the session: the login record still counts.
    ASSERT_EQ(Tools::setFault("netstat", {.exitStatus = 1, .times = 2}), Sim::Control::Result::done);
    ASSERT_TRUE(passUntilLogged("awake while connected: logins 1, ssh 0, screen sharing 0")) << logText();
    EXPECT_TRUE(flagSet());

    // The session ends: the Mac stays armed for the linger, then sleeps.
    ASSERT_EQ(RemoteSessionsSim::close(session.session->id), Sim::Control::Result::done);
    ASSERT_TRUE(passUntilLogged("awake while connected: last connection ended; holding for 1 min")) << logText();
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(awake());
    ASSERT_EQ(Sim::Control::passTime(61), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    EXPECT_GT(countContaining("connectionsEnded"), 0u) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    quitApp(app);
}

TEST_F(RemoteArmingEndToEnd, TheOptionChordCannotDisarmWhatHomeServerHolds) {
    defaults()->set("homeServerEnabled", Value(true));
    const pid_t app = launchAndWait();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    const auto sim = [](const std::string& args) { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args); };
    // The Option gate must see the keys up before it trusts a press.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(200)));
    ASSERT_EQ(sim("keys option-left option-right").first, 0);
    EXPECT_TRUE(eventually([&] { return logged("arming control ignored: Home Server keeps Quillmoor armed"); })) << logText();
    sim("keys");
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(countLogged("disarmed"), 0u) << logText();
    quitApp(app);
}

TEST_F(RemoteArmingEndToEnd, HomeServerOpensAtLoginAndHoldsTheClosedMacAwake) {
    // Turned on as the Modules pane does it: the switch, then the entry's turn-on action.
    defaults()->set("homeServerEnabled", Value(true));
    auto& env = builtInModuleEnvironment();
    const auto saved = env;
    env.openAtLoginStatus = [] { return static_cast<int>(ServiceManagement::MainAppService::mainApp().status()); };
    env.registerOpenAtLogin = []() -> std::optional<std::string> {
        if (auto error = ServiceManagement::MainAppService::mainApp().registerService()) return error->localizedDescription;
        return std::nullopt;
    };
    const auto entry = ModuleCatalog::module("homeServer");
    ASSERT_TRUE(entry && entry->didTurnOn);
    // As from inside the bundle, where the application runs.
    setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    entry->didTurnOn();
    unsetenv("QUILLMOOR_BUNDLE_PATH");
    env = saved;
    ASSERT_EQ(ServiceManagement::loginItems(), std::vector<std::filesystem::path>{QUILLMOOR_BUNDLE_DIR});

    // The Mac restarts; logging in opens the login items.
    ASSERT_EQ(Sim::Control::reboot(), Sim::Control::Result::done);
    EXPECT_FALSE(flagSet());
    std::vector<pid_t> opened;
    for (const auto& item : ServiceManagement::loginItems()) {
        ASSERT_EQ(item, std::filesystem::path(QUILLMOOR_BUNDLE_DIR));
        opened.push_back(launch());
    }
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(eventually([&] { return logged("home server: launch; arming"); })) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    closeLidAndStayAwake();

    // On battery too, and it holds after time passes.
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::passTime(600), Sim::Control::Result::done);
    EXPECT_TRUE(awake()) << logText();
    EXPECT_TRUE(flagSet());

    // Turning it off lets the closed Mac sleep.
    defaults()->set("homeServerEnabled", Value(false));
    EXPECT_TRUE(eventually([&] { return logged("home server: module off"); })) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    quitApp(opened[0]);
}

}  // namespace
