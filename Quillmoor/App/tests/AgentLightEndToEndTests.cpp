// Agent Light with the real program and the real helper daemon on a
// temporary simulated Mac with a MagSafe 3 port: a fake Claude Code session
// in the temporary home works, waits and finishes while the armed Mac's lid
// is closed, and the light follows it, then goes back to macOS at open.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Control.h"
#include "Platform/Time/Clock.h"

namespace {

class AgentLightEndToEnd : public RealAppTest {
protected:
    void TearDown() override {
        // Only a positive pid may be passed on: kill with 0 or -1 would signal the test's own
        // process group or nearly every process. waitpid then reaps the killed child.
        if (agent_ > 0) {
            kill(agent_, SIGKILL);
            waitpid(agent_, nullptr, 0);
        }
        RealAppTest::TearDown();
    }

    // For callers that need only the exit code; the signal is dropped.
    int waitExit(pid_t pid) {
        int signal = 0;
        return RealAppTest::waitExit(pid, signal);
    }

    // Static, so the lambdas without captures in the test can call it.
    static int light() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["ACLC"].bytes.at(0);
    }

    // A live process named "claude" and its session record.
    void startAgent() {
        const auto bin = root_ / "bin";
        std::filesystem::create_directories(bin);
        const auto program = bin / "claude";
        // A copy of sleep under the agent's name gives a real process whose program file and first
        // argument are both "claude". It ends by itself after 600 seconds.
        std::filesystem::copy_file("/bin/sleep", program);
        agent_ = fork();
        if (agent_ == 0) {
            execl(program.c_str(), "claude", "600", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child at once, so it neither runs on as
            // a second copy of the test nor runs the parent's exit handlers.
            _exit(127);
        }
        std::filesystem::create_directories(root_ / "home/.claude/sessions");
        std::filesystem::create_directories(root_ / "home/.claude/projects");
        // Comes last: the record's name holds the child's pid, and a stream does not create
        // missing directories.
        status("busy");
    }

    // Replaces the whole record. extra is raw JSON that brings its own leading comma, placed right
    // after the status: ,"waitingFor":"permission prompt". The temporary stream closes at the end
    // of the statement, so the record is complete on return.
    void status(const std::string& status, const std::string& extra = "") {
        const auto ms = static_cast<long long>(Time::now().unixSeconds() * 1000);
        std::ofstream(root_ / "home/.claude/sessions" / (std::to_string(agent_) + ".json"), std::ios::trunc)
            << "{\"pid\":" << agent_ << ",\"sessionId\":\"sid\",\"status\":\"" << status << "\"" << extra
            << ",\"statusUpdatedAt\":" << ms << ",\"cwd\":\"/work/app\"}";
    }

    pid_t agent_ = 0;
};

TEST_F(AgentLightEndToEnd, TheLightFollowsTheAgentsWhileClosedAndGoesBackToChargingAfter) {
    // The port, the switch and the agent are all set up before the launch, so the application
    // finds a working agent when it starts.
    ASSERT_EQ(Sim::Control::setMagSafe3Port(true), Sim::Control::Result::done);
    Preferences::Defaults::standard()->set("agentLightEnabled", true);
    startAgent();
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("agent light: none -> working"); })) << logText();
    EXPECT_EQ(light(), 0);  // not armed, lid open: macOS's

    // This second process only hands the URL over and exits with 0, while the first one keeps
    // running.
    const pid_t client = launch({"--open-url", "quillmoor:arm"});
    EXPECT_EQ(waitExit(client), 0);
    ASSERT_TRUE(eventually([&] { return logged("armed"); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    // Another process writes the light, so each new value is awaited, not read once. The expected
    // values follow the record: 4 for busy, 7 for waiting, 3 for idle after work.
    EXPECT_TRUE(eventually([] { return light() == 4; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: LED 4 written"); })) << logText();

    status("waiting", ",\"waitingFor\":\"permission prompt\"");
    EXPECT_TRUE(eventually([] { return light() == 7; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: working -> needsYou"); })) << logText();

    status("idle");
    EXPECT_TRUE(eventually([] { return light() == 3; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: needsYou -> done"); })) << logText();

    // The agent is still there with its record, so it is opening the lid that brings the light
    // back to 0.
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return light() == 0; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("agent light: LED 0 written"); })) << logText();
    const auto [code, shown] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim status");
    EXPECT_NE(shown.find("ACLC 0: macOS's own (charging display)"), std::string::npos) << shown;

    ASSERT_EQ(kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app), 0);
}

}  // namespace
