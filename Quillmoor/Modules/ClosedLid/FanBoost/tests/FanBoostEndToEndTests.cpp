// Fan Boost with the real program and the real helper daemon on a temporary
// simulated Mac: the fans run in manual mode while the armed Mac's lid is
// closed, and are back on automatic at open, at quit and after a kill.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Control.h"

namespace {

using namespace std::chrono_literals;

class FanBoostEndToEnd : public RealAppTest {
protected:
    static bool fansManual() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["F0Md"].bytes.at(0) == 1 && keys["F1Md"].bytes.at(0) == 1;
    }
    static bool fansAutomatic() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["F0Md"].bytes.at(0) == 0 && keys["F1Md"].bytes.at(0) == 0;
    }

    // Launches, arms and closes the lid: the fans are raised.
    pid_t raised() {
        Preferences::Defaults::standard()->set("fanBoostEnabled", true);
        EXPECT_TRUE(fansAutomatic());
        const pid_t app = launchAndWait();
        armByLink();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([] { return fansManual(); })) << logText();
        EXPECT_TRUE(eventually([&] { return logged("fan boost: raise replied [\"engaged\", \"engaged\"]"); })) << logText();
        return app;
    }

    Descendants descendants_;
};

TEST_F(FanBoostEndToEnd, FansRiseWhileClosedAndSettleAtOpen) {
    const pid_t app = raised();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return fansAutomatic(); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("fan boost: hand-back replied [\"restored\", \"restored\"]"); })) << logText();
    quitApp(app);
}

// The SMC cannot be reached when the lid opens: the fans stay manual, and
// nothing says otherwise until a hand-back gets through.
TEST_F(FanBoostEndToEnd, AHandBackThatNeverReachedTheFansStaysOwedUntilTheyAreBack) {
    const pid_t app = raised();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Sim::Control::injectFailure("smc.open", std::nullopt), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("fan boost: hand-back replied [\"failed\", \"failed\"]; not settled, checking the fan modes"); }))
        << logText();
    EXPECT_TRUE(eventually([&] { return logged("fan boost: fan modes not confirmed automatic; retrying in 30 s"); })) << logText();
    EXPECT_TRUE(fansManual());
    EXPECT_FALSE(logged("fan boost: hand-back replied [\"restored\", \"restored\"]")) << logText();
    EXPECT_TRUE(defaults()->objectForKey("restoreJournal").has_value()) << logText();

    // The SMC back, the retry gives the fans back and only then the entry goes.
    ASSERT_EQ(Sim::Control::clearFailure("smc.open"), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::passTime(31), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return fansAutomatic(); })) << logText();
    EXPECT_TRUE(eventually([&] { return !defaults()->objectForKey("restoreJournal").has_value(); })) << logText();
    quitApp(app);
}

TEST_F(FanBoostEndToEnd, TheFansFollowLowPowerModeWhileClosed) {
    const pid_t app = raised();
    ASSERT_FALSE(HasFailure());
    const auto sim = [](const std::string& args) { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args); };
    ASSERT_EQ(sim("low-power on").first, 0);
    EXPECT_TRUE(eventually([] { return fansAutomatic(); })) << logText();
    EXPECT_NE(sim("status").second.find("Low Power Mode: on on battery, on on AC"), std::string::npos);
    ASSERT_EQ(sim("low-power off").first, 0);
    EXPECT_TRUE(eventually([] { return fansManual(); })) << logText();
    quitApp(app);
}

TEST_F(FanBoostEndToEnd, QuitHandsTheFansBack) {
    const pid_t app = raised();
    ASSERT_FALSE(HasFailure());
    quitApp(app);
    // The helper hands back the claims of the ended lease by itself.
    EXPECT_TRUE(eventually([] { return fansAutomatic(); })) << logText();
    EXPECT_TRUE(logged("fan boost: lease ended at quit")) << logText();
}

TEST_F(FanBoostEndToEnd, AKilledApplicationsFansAreHandedBack) {
    const pid_t app = raised();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(kill(app, SIGKILL), 0);
    waitExit(app);
    EXPECT_TRUE(eventually([] { return fansAutomatic(); })) << logText();
}

}  // namespace
