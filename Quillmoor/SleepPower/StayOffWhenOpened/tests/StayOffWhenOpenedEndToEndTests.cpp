// Stay Off When Opened with the real program and the real helper daemon on a
// temporary simulated Mac: turned on, the firmware's boot preference keeps
// opening the lid and connecting power (or the lid only) from starting the
// Mac; turned off, the user's own setting comes back. The choice of what
// stays off is also made by a click on its page, on a real X server.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Tools/Tools.h"

namespace {

std::optional<std::string> bootPreference() {
    for (const auto& [name, value] : Tools::settings().nvram)
        if (name == "BootPreference") return value;
    return std::nullopt;
}

void set(const std::string& key, bool value) { Preferences::Defaults::standard()->set(key, value); }

class StayOffWhenOpenedEndToEnd : public RealAppTest {
protected:
    Descendants descendants_;
};

TEST_F(StayOffWhenOpenedEndToEnd, TheBootPreferenceFollowsTheModuleAndItsChoiceAndComesBack) {
    ASSERT_EQ(bootPreference(), std::nullopt);
    set("stayOffWhenOpenedEnabled", true);
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    EXPECT_TRUE(eventually([] { return bootPreference() == "%00"; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("stay off when opened: helper replied engaged"); })) << logText();

    // Only the lid: connecting power starts the Mac again.
    set("stayOffWhenOpenedLidOnly", true);
    EXPECT_TRUE(eventually([] { return bootPreference() == "%01"; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("stay off when opened: asking for preventLidOnly"); })) << logText();

    set("stayOffWhenOpenedEnabled", false);
    EXPECT_TRUE(eventually([] { return bootPreference() == std::nullopt; })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("stay off when opened: helper replied restored"); })) << logText();
    quitApp(app);
}

TEST_F(StayOffWhenOpenedEndToEnd, TheUsersOwnSettingIsWhatComesBack) {
    ASSERT_EQ(Tools::setNvram("BootPreference", "%02"), Sim::Control::Result::done);
    set("stayOffWhenOpenedEnabled", true);
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    EXPECT_TRUE(eventually([] { return bootPreference() == "%00"; })) << logText();
    set("stayOffWhenOpenedEnabled", false);
    EXPECT_TRUE(eventually([] { return bootPreference() == "%02"; })) << logText();
    quitApp(app);
}

class StayOffWhenOpenedPage : public XServerTest {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        set("modulesIntroSeen", true);
        set("moduleWalkthroughSeen.stayOffWhenOpened", true);
    }
    // The token once the page has settled: a flip changes its width a moment later.
    std::optional<ProbeState::Control> choiceToken() {
        std::optional<ProbeState::Control> found;
        eventually(
            [&] {
                for (const auto& c : settledControls("QuillmoorSettingsWindow"))
                    if (c.name.find("InlineChoiceTokenView") != std::string::npos) found = c;
                return found.has_value();
            },
            std::chrono::seconds(15));
        return found;
    }
};

TEST_F(StayOffWhenOpenedPage, AClickOnWhatStaysOffChoosesTheLidOnlyAndTheMacFollows) {
    set("stayOffWhenOpenedEnabled", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_TRUE(eventually([] { return bootPreference() == "%00"; })) << logText();
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("stayOffWhenOpened", "stay off when opened"));

    const auto token = choiceToken();
    ASSERT_TRUE(token) << "no choice on the page\n" << probeText();
    click(token->rect.center().x(), token->rect.center().y());
    EXPECT_TRUE(eventually([] { return Preferences::Defaults::standard()->boolForKey("stayOffWhenOpenedLidOnly"); }))
        << probeText() << logText();
    EXPECT_TRUE(eventually([] { return bootPreference() == "%01"; })) << logText();

    // And back: both stay off again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flip's width settles after 0.3 s
    const auto again = choiceToken();
    ASSERT_TRUE(again) << probeText();
    click(again->rect.center().x(), again->rect.center().y());
    EXPECT_TRUE(eventually([] { return !Preferences::Defaults::standard()->boolForKey("stayOffWhenOpenedLidOnly"); }))
        << probeText() << logText();
    EXPECT_TRUE(eventually([] { return bootPreference() == "%00"; })) << logText();
}

}  // namespace
