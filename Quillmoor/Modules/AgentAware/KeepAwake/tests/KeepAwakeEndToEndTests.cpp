// Keep Awake started from the status menu of the real program on a temporary
// simulated Mac, clicked on a real X server: the Mac holds one power
// assertion of the chosen screen mode until the length runs out on the Mac's
// clock, the lid closes or the user turns it off.

#include "Quillmoor/App/tests/XServerTest.h"

namespace {

class KeepAwakeEndToEnd : public XServerTest {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        defaults()->set("keepAwakeEnabled", true);
    }
    // The types of the assertions the program holds under Keep Awake's name.
    static std::vector<std::string> heldTypes() {
        std::vector<std::string> types;
        if (auto s = Sim::snapshot())
            for (const auto& a : s->assertions)
                if (a.properties.value("AssertName", "") == "Quillmoor Keep Awake")
                    types.push_back(a.properties.value("AssertType", ""));
        return types;
    }
    static bool holds(const std::string& type) { return heldTypes() == std::vector<std::string>{type}; }
    // A row of the status menu's Keep Awake submenu, whose title names the session.
    void chooseKeepAwake(const std::string& title, const std::string& row) {
        ASSERT_NO_FATAL_FAILURE(openStatusMenu());
        ASSERT_NO_FATAL_FAILURE(clickMenuItem(title));
        ASSERT_NO_FATAL_FAILURE(clickMenuItem(row));
    }
};

TEST_F(KeepAwakeEndToEnd, AnHourChosenInTheMenuEndsWhenTheHourHasPassedOnTheMac) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(chooseKeepAwake("Keep Awake", "1 Hour"));
    ASSERT_TRUE(eventually([&] { return logged("keep awake: on (60m, staysOn)"); })) << logText();
    EXPECT_TRUE(holds("PreventUserIdleDisplaySleep"));

    ASSERT_EQ(Sim::Control::passTime(59 * 60), Sim::Control::Result::done);
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(1500)));  // the main queue looks at the clock every second
    EXPECT_FALSE(logged("keep awake: off (expired)")) << logText();
    EXPECT_TRUE(holds("PreventUserIdleDisplaySleep"));

    ASSERT_EQ(Sim::Control::passTime(61), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("keep awake: off (expired)"); })) << logText();
    EXPECT_TRUE(heldTypes().empty());
}

TEST_F(KeepAwakeEndToEnd, TheScreenModeSwapsTheHeldAssertionAndTurnOffReleasesIt) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(chooseKeepAwake("Keep Awake", "Indefinitely"));
    ASSERT_TRUE(eventually([&] { return logged("keep awake: on (indefinitely, staysOn)"); })) << logText();
    EXPECT_TRUE(holds("PreventUserIdleDisplaySleep"));

    // The display may sleep: the same session, a system-sleep assertion only.
    defaults()->set("keepAwakeScreen", std::string("canSleep"));
    EXPECT_TRUE(eventually([&] { return logged("keep awake: screen canSleep"); })) << logText();
    EXPECT_TRUE(eventually([] { return holds("PreventUserIdleSystemSleep"); })) << logText();

    // No deadline: time passing on the Mac ends nothing.
    ASSERT_EQ(Sim::Control::passTime(6 * 3600), Sim::Control::Result::done);
    ASSERT_NO_FATAL_FAILURE(chooseKeepAwake("Awake Indefinitely", "Turn Off"));
    EXPECT_TRUE(eventually([&] { return logged("keep awake: off (turnedOff)"); })) << logText();
    EXPECT_EQ(countContaining("keep awake: off ("), 1u) << logText();
    EXPECT_TRUE(heldTypes().empty());
}

TEST_F(KeepAwakeEndToEnd, ClosingTheLidEndsItAndTheMacSleepsAsUsual) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(chooseKeepAwake("Keep Awake", "2 Hours"));
    ASSERT_TRUE(eventually([&] { return logged("keep awake: on (120m, staysOn)"); })) << logText();

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("keep awake: off (lidClosed)"); })) << logText();
    EXPECT_TRUE(heldTypes().empty());
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    EXPECT_FALSE(flagSet());
}

}  // namespace
