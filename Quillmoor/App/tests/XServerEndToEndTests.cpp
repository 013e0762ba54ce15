// The real application on a real X server (Xvfb, installed by
// scripts/install-deps): a real click on the status item, "Settings…" from
// its menu, and a picture of the window that opens. A machine without Xvfb
// fails this test: the end-to-end path on X is part of what is checked.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

class XServerEndToEnd : public XServerTest {};

TEST_F(XServerEndToEnd, AClickOnTheStatusItemAndSettingsOpensTheWindow) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    // "Settings…" is the row above "Quit": up from the bottom.
    ASSERT_EQ(xdotool("key --delay 80 Up Up Return"), 0);
    ASSERT_TRUE(eventually([] { return countContaining("settings: window shown") > 0; }, std::chrono::seconds(10))) << logText();
    ASSERT_TRUE(eventually([&] { return xdotool("search --onlyvisible --name '^Modules$' >/dev/null") == 0; }, std::chrono::seconds(10)));
    const QImage screen = settledScreen();
    ASSERT_EQ(screen.size(), QSize(1512, 982));
    // The dark window fills the middle of the screen.
    int dark = 0;
    for (int y = 200; y < 780; y += 8)
        for (int x = 400; x < 1100; x += 8) dark += qGray(screen.pixel(x, y)) < 40;
    EXPECT_GT(dark, 4000);
    ensureQtApplication();  // the picture is the application's; the check reads this process's fonts
    EXPECT_TRUE(screen.save(QString::fromStdString((ScreenshotSupport::outputDirectory() / "xvfb-settings-window.png").string())));
}

// The search field, the card it finds and the page's switch are clicked
// where the application says they are.
TEST_F(XServerEndToEnd, AModuleSwitchedOnInItsPageIsStoredAndTheModuleActs) {
    Preferences::Defaults::standard()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    // Past the Modules intro: it would stand over the catalog.
    Preferences::Defaults::standard()->set("modulesIntroSeen", true);
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    ASSERT_EQ(xdotool("key --delay 80 Up Up Return"), 0);
    ASSERT_TRUE(eventually([] { return countContaining("settings: window shown") > 0; }, std::chrono::seconds(10))) << logText();
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("lowPowerWhileClosed", "low power while closed"));
    // The page's switch; a click the busy machine lost is given again (the
    // switch is saved 0.75 s after it was clicked).
    const auto stored = [] { return Preferences::Defaults::standard()->boolForKey("lowPowerWhileClosedEnabled"); };
    for (int attempt = 0; attempt < 3 && !stored(); ++attempt) {
        ASSERT_NO_FATAL_FAILURE(clickTarget("module-page-switch"));
        eventually(stored, std::chrono::seconds(3));
    }
    ASSERT_TRUE(stored()) << logText();
    EXPECT_TRUE(eventually([] { return logged("settings: lowPowerWhileClosed switched on"); })) << logText();

    // The module acts on its own switch: armed and closed on battery, Low Power Mode comes on.
    ASSERT_TRUE(armByLink());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("low power while closed: helper replied engaged"); }, std::chrono::seconds(15))) << logText();
}

TEST_F(XServerEndToEnd, ARefusedArmFromTheMenuShowsItsPopup) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_EQ(runSim("fail displays.list"), 0);
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    // "Arm for Next Close" heads the menu of a disarmed Mac.
    ASSERT_EQ(xdotool("key --delay 80 Down Return"), 0);
    ASSERT_TRUE(eventually([] { return logged("status: popup shown (Displays could not be checked)"); }, std::chrono::seconds(10)))
        << logText();
    EXPECT_TRUE(eventually([&] { return xdotool("search --onlyvisible --name '^Displays could not be checked$' >/dev/null") == 0; },
                           std::chrono::seconds(5)));
    EXPECT_FALSE(flagSet());
}

}  // namespace
