/*
 * Checks Keep Awake from its stored words up to its controller, without touching real power
 * assertions. The first tests cover tokens and preferences, the next ones the agent verdict as a
 * plain function of time, and the rest the controller. Its fixture hands the controller a settable
 * clock and two callbacks that note each assertion made or released in one list, so tests can
 * compare the exact order of calls. The open-lid holds are shared between fixture and controller,
 * which lets a test see the session's claim from outside, even after the controller is gone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeController.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace AgentAwareTest;

namespace {

class KeepAwakeVocabulary : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary home comes first, so that the standard defaults fetched next belong to
        // this test and not to the user's settings.
        home = std::make_unique<TempHome>();
        defaults = Preferences::Defaults::standard();
    }
    void TearDown() override { home.reset(); }
    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
};

TEST(KeepAwakeTokens, OnlyTheMenuTokensParse) {
    using D = KeepAwakeDuration;
    // Valid are the two exact words, or a whole number above zero with a lower-case m straight
    // after it. Spaces, capitals, fractions and a missing unit all fail, and the twenty-digit
    // number has to be refused rather than wrap round to some other length.
    const std::vector<std::pair<std::string, std::optional<D>>> cases = {
        {"indefinitely", D::indefinitely()}, {"whileAgentsWork", D::whileAgentsWork()},
        {"90m", D::timed(90)},               {"1m", D::timed(1)},
        {"0m", std::nullopt},                {"-5m", std::nullopt},
        {"m", std::nullopt},                 {"90", std::nullopt},
        {"90M", std::nullopt},               {"1.5m", std::nullopt},
        {" 90m", std::nullopt},              {"Indefinitely", std::nullopt},
        {"99999999999999999999m", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [token, expected] : cases) {
        EXPECT_EQ(D::fromToken(token), expected) << '"' << token << '"';
        if (expected) {
            // A parsed token has to come back letter for letter, as the menu and the log use the
            // same text.
            EXPECT_EQ(expected->token(), token);
        }
    }
}

TEST_F(KeepAwakeVocabulary, LengthsAreNormalisedAllOrNothing) {
    using Preferences::Array;
    using Preferences::Value;
    // Lengths are clamped to 15 to 720 minutes, merged and sorted: 5, 30, 30, 1000 becomes 15, 30,
    // 720. The seven-item list shows that sorting comes before the cut to five: 240 and 600 fall
    // off, whereas cutting first would have kept 600 and lost 120. One text or floating-point item
    // spoils the whole list, which then gives the defaults, as an empty list does.
    const std::vector<std::pair<std::optional<Value>, std::vector<std::int64_t>>> cases = {
        {std::nullopt, {60, 120, 240}},
        {Value(Array{Value(5), Value(30), Value(30), Value(1000)}), {15, 30, 720}},
        {Value(Array{Value(30), Value("45")}), {60, 120, 240}},
        {Value(Array{Value(30), Value(45.0)}), {60, 120, 240}},
        {Value(Array{Value(600), Value(90), Value(60), Value(30), Value(45), Value(120), Value(240)}), {30, 45, 60, 90, 120}},
        {Value("60"), {60, 120, 240}},
        {Value(Array{}), {60, 120, 240}},
    };
    for (const auto& [stored, expected] : cases) {
        // The cases share one store, so a case without a value has to remove what the case before
        // it wrote.
        if (stored) defaults->set("keepAwakeLengths", *stored);
        else defaults->removeObject("keepAwakeLengths");
        EXPECT_EQ(KeepAwakeDuration::lengths(*defaults), expected);
    }
    defaults->removeObject("keepAwakeLengths");
    // The menu's choices put the indefinite one ahead of the lengths; the agents' choice is not
    // part of this list.
    EXPECT_EQ(KeepAwakeDuration::menuChoices(*defaults),
              (std::vector<KeepAwakeDuration>{KeepAwakeDuration::indefinitely(), KeepAwakeDuration::timed(60),
                                              KeepAwakeDuration::timed(120), KeepAwakeDuration::timed(240)}));
}

TEST_F(KeepAwakeVocabulary, OnlyTheExactCanSleepTextLetsTheScreenSleep) {
    // The match is strict in case and in type. A wrong capital, a number or a missing value all
    // fall back to keeping the screen on.
    const std::vector<std::pair<std::optional<Preferences::Value>, KeepAwakeScreen>> cases = {
        {std::nullopt, KeepAwakeScreen::staysOn},
        {Preferences::Value("canSleep"), KeepAwakeScreen::canSleep},
        {Preferences::Value("CanSleep"), KeepAwakeScreen::staysOn},
        {Preferences::Value(1), KeepAwakeScreen::staysOn},
        {Preferences::Value("staysOn"), KeepAwakeScreen::staysOn},
    };
    for (const auto& [stored, expected] : cases) {
        if (stored) defaults->set("keepAwakeScreen", *stored);
        else defaults->removeObject("keepAwakeScreen");
        EXPECT_EQ(KeepAwakeScreens::stored(*defaults), expected);
    }
}

// A hold of one running thread handed off at `handoff`.
KeepAwakeAgentHold holdOfOne(double handoff) {
    return KeepAwakeAgentHold{AgentCohort({thread("a", AgentActivity::running(), handoff)}, handoff, false)};
}

TEST(KeepAwakeAgentVerdict, GraceAfterTheLastMemberEndsNeverPastFourHours) {
    const double t0 = 800'000'000;
    auto hold = holdOfOne(t0);
    EXPECT_TRUE(hold.verdict(t0 + 10).holds);

    hold.cohort.observe({}, t0 + 1000);  // the thread is gone
    // The end seen at 1000 s plus a grace of 120 s gives 1120 s. At 1100 s the hold therefore
    // stands and asks to be looked at again at exactly that moment.
    auto v = hold.verdict(t0 + 1100);
    EXPECT_TRUE(v.holds);
    EXPECT_EQ(v.nextCheck, std::optional<double>(t0 + 1120));
    EXPECT_TRUE(v.reason.ends_with("; grace")) << v.reason;
    // The grace excludes its last instant: at 1120 s sharp the hold is over and no further check
    // is wanted.
    v = hold.verdict(t0 + 1120);
    EXPECT_FALSE(v.holds);
    EXPECT_EQ(v.nextCheck, std::nullopt);

    // Here the grace would run to 14340 + 120 = 14460 s, past the four hours counted from the
    // hand-off, so the next check is cut back to 14400 s.
    auto late = holdOfOne(t0);
    late.cohort.observe({}, t0 + 14340);  // 3 h 59 min after the hand-off
    EXPECT_EQ(late.verdict(t0 + 14341).nextCheck, std::optional<double>(t0 + 14400));
    EXPECT_FALSE(late.verdict(t0 + 14400).holds);
}

TEST(KeepAwakeAgentVerdict, AStaleOrOverlongHoldWithoutAnEndReleasesAtOnce) {
    const double t0 = 800'000'000;
    const auto hold = holdOfOne(t0);
    // No member was seen to end, so no grace applies. After 1800 s without news the running thread
    // is taken as stale, and 14400 s is the four-hour limit; both instants already count as over.
    for (double at : {t0 + 1800, t0 + 14400}) {
        const auto v = hold.verdict(at);
        EXPECT_FALSE(v.holds) << at - t0;
        EXPECT_EQ(v.nextCheck, std::nullopt);
    }
}

// The controller with assertion calls that record what they did.
class KeepAwakeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        AppSupport::resetForTesting();
        controller = std::make_unique<KeepAwakeController>(
            [this] { return clock; },
            [this](const std::string& type, const std::string&) -> std::optional<std::uint32_t> {
                // A failed creation notes nothing and uses up no id, so the list shows successful
                // creations alone and the ids stay predictable.
                if (failCreate) return std::nullopt;
                calls.push_back("create " + type);
                return nextID++;
            },
            [this](std::uint32_t id) {
                // A release is noted even when it is about to fail, so the list shows attempts.
                // That is how a retry becomes visible.
                calls.push_back("release " + std::to_string(id));
                return !failRelease;
            },
            holds);
        controller->setOnChange([this] { ++changes; });
    }
    void TearDown() override {
        // The members declared after the controller, the call list among them, would be destroyed
        // before it. Ending it here lets its callbacks still write to them on the way out.
        controller.reset();
        home.reset();
    }

    KeepAwakeController::StartFacts facts(bool onBattery = false, std::optional<int> percent = 80) {
        KeepAwakeController::StartFacts f;
        f.enabled = true;
        f.onBattery = onBattery;
        f.batteryPercent = percent;
        // This is the agents' time line, apart from `clock`, which starts at 1000 and measures the
        // session's deadline. Tests must not mix the two.
        f.now = 800'000'000;
        return f;
    }

    bool logged(const std::string& line) {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream text;
        text << in.rdbuf();
        // The closing bracket before the text and the newline after it make this match a whole
        // message, not a part of a longer one. A log file that does not exist yet reads as empty
        // and gives false.
        return text.str().find("] " + line + "\n") != std::string::npos;
    }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<OpenLidHolds> holds = OpenLidHolds::make();
    std::unique_ptr<KeepAwakeController> controller;
    double clock = 1000;
    bool failCreate = false, failRelease = false;
    // The first assertion of each test gets id 7 and the second id 8; the expected call lists rely
    // on it.
    std::uint32_t nextID = 7;
    std::vector<std::string> calls;
    int changes = 0;
};

TEST_F(KeepAwakeControllerTest, LowBatteryEndsOnlyOnACrossingWhileTheSettingIsOn) {
    struct Reading {
        bool onBattery;
        std::optional<int> percent;
    };
    struct Case {
        const char* name;
        Reading atStart;
        std::vector<Reading> readings;
        bool lowBatteryDisarm;
        bool ends;
    };
    // The limit is 20 % and includes 20. What ends a session is becoming low: 25 to 20 on battery
    // does, as does unplugging at 20, while 20 to 19 does not because the session began low. An
    // unknown reading leaves the earlier 25 in place, so the 20 after it still counts as a
    // crossing.
    const std::vector<Case> cases = {
        {"unplugged at 20", {false, 50}, {{true, 20}}, true, true},
        {"unplugged at 21", {false, 50}, {{true, 21}}, true, false},
        {"25 then 20 on battery", {true, 25}, {{true, 20}}, true, true},
        {"20 then 19 on battery", {true, 20}, {{true, 19}}, true, false},
        {"an unknown reading keeps the last percentage", {true, 25}, {{true, std::nullopt}, {true, 20}}, true, true},
        {"setting off", {false, 50}, {{true, 10}}, false, false},
        {"on the charger", {false, 50}, {{false, 10}}, true, false},
    };
    for (const auto& c : cases) {
        // Cases that do not end their session leave it running, so each case first clears the way.
        // With no session this call does nothing.
        controller->end(KeepAwakeEndReason::turnedOff);
        controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn,
                          facts(c.atStart.onBattery, c.atStart.percent));
        ASSERT_TRUE(controller->isActive()) << c.name;
        std::optional<KeepAwakeEndReason> result;
        // Each reading overwrites the result, so what is compared is the answer to the last one,
        // where the case expects the crossing.
        for (const auto& r : c.readings) result = controller->powerChanged(r.onBattery, r.percent, c.lowBatteryDisarm);
        EXPECT_EQ(result, c.ends ? std::optional(KeepAwakeEndReason::lowBattery) : std::nullopt) << c.name;
        EXPECT_EQ(controller->isActive(), !c.ends) << c.name;
    }
}

TEST_F(KeepAwakeControllerTest, TheSessionClaimsTheOpenLidHoldsWhileItRuns) {
    controller->start(KeepAwakeDuration::timed(30), KeepAwakeScreen::staysOn, facts());
    EXPECT_EQ(holds->holders(), std::vector<std::string>{"keepAwake"});
    // The other screen mode needs an assertion of another type. As it cannot be made, the session
    // has to keep its old mode, its old assertion and its claim.
    failCreate = true;
    controller->setScreen(KeepAwakeScreen::canSleep);
    EXPECT_EQ(holds->holders(), std::vector<std::string>{"keepAwake"});
    EXPECT_EQ(controller->session()->screen, KeepAwakeScreen::staysOn);
    failCreate = false;
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::canSleep, facts());
    EXPECT_EQ(holds->holders(), std::vector<std::string>{"keepAwake"}) << "a replaced session keeps its one claim";
    controller->end(KeepAwakeEndReason::turnedOff);
    EXPECT_FALSE(holds->any());
}

// The holder going mid-session lets go of its claim.
TEST_F(KeepAwakeControllerTest, AControllerDestroyedMidSessionLeavesNothingHeld) {
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    ASSERT_TRUE(holds->any());
    // The fixture holds its own reference to the holds, so they can still be asked after the
    // controller has gone.
    controller.reset();
    EXPECT_FALSE(holds->any());
}

// Each end of the open-lid holds ends the session for its own reason.
TEST_F(KeepAwakeControllerTest, EachEndOfTheHoldsEndsTheSessionWithItsReason) {
    using Why = OpenLidHoldEnding::Why;
    // The module's text, such as "sleep timer", does not reach the line: an end by another module
    // is logged like a turn-off. Each row needs a line of its own, because the log is not emptied
    // between rows and an older match would pass for a new one.
    const struct {
        OpenLidHoldEnding ending;
        const char* line;
    } table[] = {
        {{Why::lidClosed, {}}, "keep awake: off (lidClosed)"},
        {{Why::armedClose, {}}, "keep awake: off (handedToArmedClose)"},
        {{Why::hot, {}}, "keep awake: off (thermal)"},
        {{Why::endedByModule, "sleep timer"}, "keep awake: off (turnedOff)"},
    };
    for (const auto& row : table) {
        controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
        ASSERT_TRUE(controller->isActive()) << row.line;
        holds->endAll(row.ending);
        EXPECT_FALSE(controller->isActive()) << row.line;
        EXPECT_FALSE(holds->any()) << row.line;
        EXPECT_TRUE(logged(row.line)) << row.line;
    }
}

// The quit ends the session and no later start claims anything.
TEST_F(KeepAwakeControllerTest, TheQuitEndsTheSessionAndBlocksEveryStartAfterIt) {
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    holds->quitBegins();
    EXPECT_FALSE(controller->isActive());
    EXPECT_TRUE(logged("keep awake: off (quit)"));
    // This forgets the first session's calls, so that the empty list below speaks for the second
    // start alone.
    calls.clear();
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(holds->any());
    EXPECT_TRUE(calls.empty()) << "no assertion is taken";
    EXPECT_TRUE(logged("keep awake: start blocked (quit)"));
}

TEST_F(KeepAwakeControllerTest, EndWithoutASessionChangesNothing) {
    // The answer names the reason of a session that really ended, so with none running it is
    // empty, and neither a change is published nor a release tried.
    EXPECT_EQ(controller->end(KeepAwakeEndReason::expired), std::nullopt);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(KeepAwakeControllerTest, AScreenChangeOnStartTakesTheNewAssertionFirst) {
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    controller->start(KeepAwakeDuration::timed(30), KeepAwakeScreen::canSleep, facts());
    // The system-sleep assertion, id 8, exists before id 7 is let go. The other order would leave
    // a moment with nothing keeping the Mac awake.
    EXPECT_EQ(calls, (std::vector<std::string>{"create PreventUserIdleDisplaySleep", "create PreventUserIdleSystemSleep",
                                               "release 7"}));
    EXPECT_EQ(controller->session()->assertionID, 8u);
    EXPECT_EQ(controller->session()->deadline, std::optional<double>(clock + 1800));
    // A start that replaces a session publishes one change, not one for the end and one for the
    // start.
    EXPECT_EQ(changes, 2);
}

TEST_F(KeepAwakeControllerTest, AFailedReleaseIsRetriedAtTheNextEndOrStart) {
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    failRelease = true;
    controller->end(KeepAwakeEndReason::turnedOff);
    // The assertion outlives its session here, so the controller has to remember it, or nobody
    // could release it later.
    EXPECT_TRUE(controller->holdsUnreleased());
    EXPECT_EQ(changes, 2) << "the session ends anyway";
    failRelease = false;
    calls.clear();
    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    // The leftover id 7 is released before a new assertion is made. The first session's own calls
    // were cleared above.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 7", "create PreventUserIdleDisplaySleep"}));
    EXPECT_FALSE(controller->holdsUnreleased());
}

TEST_F(KeepAwakeControllerTest, AgentsThatSettleEndTheSessionAfterTheGrace) {
    auto f = facts();
    const double t0 = f.now;
    // A start that follows agents takes its threads from the facts; here one thread is running at
    // the moment of the start.
    f.cohort = AgentCohort({thread("a", AgentActivity::running(), t0)}, t0, false);
    controller->start(KeepAwakeDuration::whileAgentsWork(), KeepAwakeScreen::staysOn, f);
    ASSERT_TRUE(controller->session() && controller->session()->agents);
    // The four-hour limit is also the session's deadline: 1000 + 14400 on the controller's clock,
    // whatever the agents' time says.
    EXPECT_EQ(controller->session()->deadline, std::optional<double>(clock + 14400));

    // The thread stops at 60 s, so the 120 s grace runs to 180 s. The update at 60 s ends nothing,
    // and the one at exactly 180 s does.
    EXPECT_EQ(controller->agentsChanged({thread("a", AgentActivity::stopped(StopReason::finished), t0 + 60)}, t0 + 60),
              std::nullopt);
    EXPECT_EQ(changes, 1) << "an agent update that keeps the session publishes nothing";
    EXPECT_EQ(controller->agentsChanged({}, t0 + 180), std::optional(KeepAwakeEndReason::agentsSettled));
    EXPECT_FALSE(controller->isActive());

    controller->start(KeepAwakeDuration::indefinitely(), KeepAwakeScreen::staysOn, facts());
    EXPECT_EQ(controller->agentsChanged({}, t0 + 500), std::nullopt) << "a session without agents ignores them";
}

}  // namespace
