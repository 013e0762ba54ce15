// Agent Light with the real program and the real helper daemon on a
// temporary simulated Mac with a MagSafe 3 port: a fake Claude Code session
// in the temporary home works, waits and finishes while the armed Mac's lid
// is closed, and the light follows it, then goes back to macOS at open.

#include "Quillmoor/App/tests/ClaudeAgentTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Control.h"
#include "Platform/Time/Clock.h"

namespace {

class AgentLightEndToEnd : public ClaudeAgentTest {
protected:
    static int light() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["ACLC"].bytes.at(0);
    }
};

TEST_F(AgentLightEndToEnd, TheLightFollowsTheAgentsWhileClosedAndGoesBackToChargingAfter) {
    ASSERT_EQ(Sim::Control::setMagSafe3Port(true), Sim::Control::Result::done);
    Preferences::Defaults::standard()->set("agentLightEnabled", true);
    startAgent();
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("agent light: none -> working"); })) << logText();
    EXPECT_EQ(light(), 0);  // not armed, lid open: macOS's

    ASSERT_TRUE(armByLink());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return light() == 4; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: LED 4 written"); })) << logText();

    status("waiting", ",\"waitingFor\":\"permission prompt\"");
    EXPECT_TRUE(eventually([] { return light() == 7; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: working -> needsYou"); })) << logText();

    status("idle");
    EXPECT_TRUE(eventually([] { return light() == 3; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: needsYou -> done"); })) << logText();

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return light() == 0; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: LED 0 written"); })) << logText();
    const auto [code, shown] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim status");
    EXPECT_NE(shown.find("ACLC 0: macOS's own (charging display)"), std::string::npos) << shown;

    quitApp(app);
}

}  // namespace
