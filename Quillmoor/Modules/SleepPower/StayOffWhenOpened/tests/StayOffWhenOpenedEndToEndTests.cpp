// Stay Off When Opened with the real program and the real helper daemon on a
// temporary simulated Mac: turned on, the firmware's boot preference keeps
// opening the lid and connecting power (or the lid only) from starting the
// Mac; turned off, the user's own setting comes back. The choice of what
// stays off is also made by a click on its page, on a real X server.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"

namespace {

std::optional<std::string> bootPreference() {
    for (const auto& [name, value] : Tools::settings().nvram)
        if (name == "BootPreference") return value;
    return std::nullopt;
}

void set(const std::string& key, bool value) { Preferences::Defaults::standard()->set(key, value); }

class StayOffWhenOpenedEndToEnd : public RealAppTest {
protected:
    // The record of the change as the settings file holds it.
    static std::optional<StayOffWhenOpenedRecord> recordOnDisk() {
        return RestoreJournal::make(defaults())->storedValue<StayOffWhenOpenedRecord>("stayOffWhenOpened");
    }
    static StayOffWhenOpenedRecord record(int requested, bool confirmed, std::optional<int> applied) {
        return {requested, confirmed, applied};
    }
    // The program whose settings folder has no room left once `full` exists.
    pid_t launchWithFullDiskFlag(const std::filesystem::path& full) {
        setenv("QUILLMOOR_FULL_DISK", full.c_str(), 1);
        const pid_t app = launch();
        unsetenv("QUILLMOOR_FULL_DISK");
        return app;
    }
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

TEST_F(StayOffWhenOpenedEndToEnd, TheRecordIsOnDiskBeforeTheHelperChangesAnything) {
    const pid_t app = launchAndWait();
    // The helper's nvram call stalls, so the moment between asking and changing can be looked at.
    ASSERT_EQ(Tools::setFault("nvram", {.hang = true, .times = 1}), Sim::Control::Result::done);
    set("stayOffWhenOpenedEnabled", true);
    ASSERT_TRUE(eventually([&] { return logged("stay off when opened: asking for preventLidAndPower"); })) << logText();
    EXPECT_EQ(recordOnDisk(), record(1, false, std::nullopt));
    EXPECT_EQ(bootPreference(), std::nullopt);
    EXPECT_FALSE(logged("stay off when opened: helper replied engaged"));
    kill(app, SIGKILL);
}

TEST_F(StayOffWhenOpenedEndToEnd, ARecordThatCannotBeWrittenChangesNothingAndIsOwedNothing) {
    const auto full = Preferences::Defaults::standard()->path().parent_path() / "full";
    const pid_t app = launchWithFullDiskFlag(full);
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    std::ofstream(full).put('\n');
    set("stayOffWhenOpenedEnabled", true);
    ASSERT_TRUE(eventually([&] {
        return logged("stay off when opened: could not write the restore record; not changing the boot preference");
    })) << logText();
    EXPECT_FALSE(logged("stay off when opened: asking for preventLidAndPower")) << logText();
    EXPECT_EQ(bootPreference(), std::nullopt);
    EXPECT_EQ(recordOnDisk(), std::nullopt);

    // With room again and the module off, the unconfirmed record is settled and nothing stays owed.
    std::filesystem::remove(full);
    set("stayOffWhenOpenedEnabled", false);
    EXPECT_TRUE(eventually([&] { return countContaining("stay off when opened: helper replied ") > 0; })) << logText();
    EXPECT_TRUE(eventually([] { return !recordOnDisk(); })) << logText();
    EXPECT_EQ(bootPreference(), std::nullopt);
    quitApp(app);
}

TEST_F(StayOffWhenOpenedEndToEnd, AFailedRestoreIsAskedAgainOnTimeAndAnOvertakenRetryAsksNothing) {
    const pid_t app = launchAndWait();
    set("stayOffWhenOpenedEnabled", true);
    ASSERT_TRUE(eventually([] { return bootPreference() == "%00"; })) << logText();
    ASSERT_TRUE(eventually([] { return recordOnDisk() == record(1, true, 1); })) << logText();

    const std::string ask = "stay off when opened: asking for restoreAppliedLidAndPower";
    ASSERT_EQ(Tools::setFault("nvram", {.exitStatus = 1}), Sim::Control::Result::done);
    set("stayOffWhenOpenedEnabled", false);
    ASSERT_TRUE(eventually([&] { return logged("stay off when opened: restore not settled; asking again in 15 s"); })) << logText();
    EXPECT_EQ(recordOnDisk(), record(1, false, 1)) << "still owed";

    // A full wake asks again at once, and the next retry waits longer.
    ASSERT_EQ(Sim::Control::sleepNow().result, Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("stay off when opened: restore not settled; asking again in 30 s"); })) << logText();
    const size_t asked = countLogged(ask);
    EXPECT_GE(asked, 2u) << logText();

    // The 15-second retry was overtaken: when its time comes it asks nothing.
    ASSERT_EQ(Tools::clearFault("nvram"), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::passTime(16), Sim::Control::Result::done);
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(1500)));  // the main queue looks at the clock every second
    EXPECT_EQ(countLogged(ask), asked) << logText();
    EXPECT_EQ(bootPreference(), "%00");

    ASSERT_EQ(Sim::Control::passTime(15), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return bootPreference() == std::nullopt; })) << logText();
    EXPECT_EQ(countLogged(ask), asked + 1) << logText();
    EXPECT_TRUE(eventually([] { return !recordOnDisk(); })) << logText();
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
