// Sleep Until Reset with the real program, the real helper daemon and a
// Claude Code session on a temporary simulated Mac whose clocks the test
// moves: the agent stops on its usage limit, the Mac sleeps with a wake
// scheduled through the daemon, wakes at the reset, stays armed while the
// agent works and sleeps once it is done; a killed run's wake is cancelled
// at the next launch.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

#include <cmath>

namespace {

using namespace std::chrono_literals;

const std::string session = "5b1c6a2e-8f3d-4c1b-9e7a-2d4f6a8c0e13";

class SleepUntilResetEndToEnd : public RealAppTest {
protected:
    void SetUp() override {
        RealAppTest::SetUp();
        // The agent's process: any live process will do.
        agentPid_ = fork();
        if (agentPid_ == 0) {
            execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
            _exit(127);
        }
        children_.push_back(agentPid_);
        project_ = root_ / "home/.claude/projects/-home-me-work";
        std::filesystem::create_directories(project_);
        std::filesystem::create_directories(root_ / "home/.claude/sessions");
        std::ofstream(project_ / (session + ".jsonl"))
            << R"({"type":"user","sessionId":")" << session << R"(","timestamp":")" << stamp(simNow() - 60)
            << R"(","message":{"role":"user","content":"make the tests pass"}})" << "\n";
        agentIs("busy");
    }

    static double simNow() { return Sim::currentClocks()->wallUnixSeconds; }
    static std::string stamp(double unix) { return Time::internetDateTime(Time::Date::fromUnix(unix)); }

    // The session's registry record, as Claude Code rewrites it.
    void agentIs(const std::string& status) {
        const auto path = root_ / "home/.claude/sessions" / (std::to_string(agentPid_) + ".json");
        const auto temp = path.string() + ".tmp";
        std::ofstream(temp) << R"({"pid":)" << agentPid_ << R"(,"sessionId":")" << session
                            << R"(","cwd":"/home/me/work","kind":"interactive","entrypoint":"cli","pidDomain":"darwin","status":")"
                            << status << R"(","statusUpdatedAt":)" << static_cast<long long>(simNow() * 1000) << "}";
        std::filesystem::rename(temp, path);
    }
    // The agent stops on a usage limit that resets `seconds` from now.
    void agentHitsItsLimit(double seconds) {
        resetsAt_ = static_cast<long long>(std::ceil(simNow() + seconds));
        std::ofstream(project_ / (session + ".jsonl"), std::ios::app)
            << R"({"type":"assistant","timestamp":")" << stamp(simNow())
            << R"(","isApiErrorMessage":true,"error":"rate_limit","apiErrorStatus":429,"quotaLimits":{"status":"rejected","resetsAt":)"
            << resetsAt_ << R"(,"rateLimitType":"five_hour"},"message":{"role":"assistant","content":[{"type":"text","text":"You've hit your limit"}],"model":"<synthetic>"}})"
            << "\n";
        agentIs("idle");
    }

    static std::vector<IOKit::ScheduledPowerEvent> scheduledWakes() {
        std::vector<IOKit::ScheduledPowerEvent> wakes;
        for (const auto& e : IOKit::IOPMCopyScheduledPowerEvents().value_or(std::vector<IOKit::ScheduledPowerEvent>{}))
            if (e.eventType == "wake") wakes.push_back(e);
        return wakes;
    }
    static bool journalHoldsTheWake() {
        return RestoreJournal::make(Preferences::Defaults::standard())->contains("sleepUntilReset");
    }
    static Sim::PowerPhase phase() { return Sim::snapshot()->phase; }

    // Launches, arms while the agent works, closes the lid and lets the
    // agent hit its limit: the daemon holds the wake a minute after the reset.
    pid_t wakeScheduled() {
        Preferences::Defaults::standard()->set("sleepUntilResetEnabled", true);
        Preferences::Defaults::standard()->set("sleepUntilResetResumeMinutes", 30);
        const pid_t app = launchAndWait();
        EXPECT_TRUE(eventually([&] { return logged("sleep until reset: on [idle]"); })) << logText();
        armByLink();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([&] { return logged("sleep until reset: helper connection held [idle]"); })) << logText();
        // Only an agent seen working is waited on: the limit comes after the
        // application has seen it work, however slow its first scan.
        EXPECT_TRUE(eventually([&] { return logged("sleep until reset: watching 1 working agent(s) [idle]"); })) << logText();
        agentHitsItsLimit(900);
        EXPECT_TRUE(eventually([&] {
            return logged("sleep until reset: no agent works and one is on a limit; asking for the first of 1 wake(s) [planned]");
        })) << logText();
        EXPECT_TRUE(eventually([&] { return logged("sleep until reset: helper schedule -> scheduled [planned]"); }, 20s)) << logText();
        const auto wakes = scheduledWakes();
        EXPECT_EQ(wakes.size(), 1u);
        if (!wakes.empty()) {
            EXPECT_EQ(static_cast<long long>(wakes[0].unixSeconds), resetsAt_ + 60);
        }
        EXPECT_TRUE(journalHoldsTheWake());
        return app;
    }

    pid_t agentPid_ = 0;
    long long resetsAt_ = 0;
    std::filesystem::path project_;
    Descendants descendants_;
};

TEST_F(SleepUntilResetEndToEnd, TheMacSleepsThroughTheLimitAndWakesAtTheReset) {
    const pid_t app = wakeScheduled();
    ASSERT_FALSE(HasFailure());

    // Two minutes later the session ends and the closed Mac sleeps.
    ASSERT_EQ(Sim::Control::passTime(121), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("sleep until reset: sleepUntilReset ended the session; asleep until the next reset [asleep]"); }))
        << logText();
    ASSERT_TRUE(eventually([] { return phase() == Sim::PowerPhase::asleep; })) << logText();

    // An hour passes; the Mac wakes at the scheduled wake and arms again.
    ASSERT_EQ(Sim::Control::passTime(3600), Sim::Control::Result::done);
    ASSERT_NE(phase(), Sim::PowerPhase::asleep);
    ASSERT_TRUE(eventually([&] { return logged("sleep until reset: wake: arm [asleep]"); })) << logText();
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("sleep until reset: helper cancel -> nothingToCancel [awake]"); })) << logText();
    EXPECT_TRUE(scheduledWakes().empty());

    // The agent goes on past the resume window: the Mac stays armed. The
    // monitor republishes a rewritten registry file for a few scans first.
    agentIs("busy");
    std::this_thread::sleep_for(5s);
    ASSERT_EQ(Sim::Control::passTime(31 * 60), Sim::Control::Result::done);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(flagSet()) << logText();
    EXPECT_EQ(countContaining("sleep until reset: hold done"), 0u) << logText();

    // Done: two minutes after the agent stops the Mac sleeps for good.
    agentIs("idle");
    EXPECT_TRUE(eventually([&] {
        Sim::Control::passTime(5);
        return logged("sleep until reset: hold done (finished); no wake left, letting the Mac sleep [awake]");
    }, 20s)) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();

    quitApp(app);
    EXPECT_FALSE(journalHoldsTheWake());
    EXPECT_TRUE(scheduledWakes().empty());
}

TEST_F(SleepUntilResetEndToEnd, QuitCancelsTheWake) {
    const pid_t app = wakeScheduled();
    ASSERT_FALSE(HasFailure());
    quitApp(app);
    EXPECT_TRUE(logged("sleep until reset: quit: wake cancel -> cancelled [planned]")) << logText();
    EXPECT_FALSE(journalHoldsTheWake());
    EXPECT_TRUE(scheduledWakes().empty());
}

TEST_F(SleepUntilResetEndToEnd, AKilledRunsWakeIsCancelledAtTheNextLaunch) {
    const pid_t app = wakeScheduled();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(kill(app, SIGKILL), 0);
    waitExit(app);
    ASSERT_EQ(scheduledWakes().size(), 1u) << "the daemon still holds it";
    ASSERT_TRUE(journalHoldsTheWake());

    Preferences::Defaults::standard()->set("sleepUntilResetEnabled", false);
    const pid_t again = launch();
    EXPECT_TRUE(eventually([] { return scheduledWakes().empty(); }, 20s)) << logText();
    EXPECT_TRUE(eventually([] { return !journalHoldsTheWake(); })) << logText();
    ASSERT_EQ(kill(again, SIGTERM), 0);
    EXPECT_EQ(waitExit(again), 0);
}

}  // namespace
