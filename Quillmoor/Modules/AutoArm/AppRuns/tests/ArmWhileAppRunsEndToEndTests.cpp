#include "Quillmoor/Modules/AutoArm/tests/AutoArmEndToEnd.h"

namespace AutoArmEndToEndTest {

TEST_F(AutoArmEndToEnd, StartingTheChosenAppArmsAndQuittingItLetsTheClosedMacSleep) {
    chooseRenderToArmWhileItRuns();
    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: no chosen app is running"); })) << logText();

    // An app without a bundle identifier is never counted.
    ASSERT_TRUE(Workspace::launch({std::nullopt, "Script", std::nullopt, std::nullopt, true}));
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: an app without a bundle identifier is never counted"); }))
        << logText();
    EXPECT_FALSE(flagSet());

    const auto open = Tools::executable(Tools::openPath);
    ASSERT_TRUE(open);
    const auto [status, output] = runCommand(open->string() + " -a Render");
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: a chosen app started"); })) << logText();
    expectArmedThroughAClosedLid();
    ASSERT_EQ(Workspace::quit("com.example.render"), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: a chosen app quit"); })) << logText();
    expectSleepAfterTheTriggerEnds();
    quitApp(app);
}

}  // namespace AutoArmEndToEndTest

#include "Quillmoor/App/tests/XServerTest.h"

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"

namespace {

class AddAppOnTheXServer : public XServerTest {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        Preferences::Defaults::standard()->set("modulesIntroSeen", true);
        Preferences::Defaults::standard()->set("moduleWalkthroughSeen.armWhileAppRuns", true);
    }
    // The enabled control of `window` with that label, once the window has settled.
    std::optional<ProbeState::Control> control(const std::string& window, const std::string& label) {
        std::optional<ProbeState::Control> found;
        eventually(
            [&] {
                for (const auto& c : settledControls(window))
                    if (c.label == label) found = c;
                return found.has_value();
            },
            std::chrono::seconds(15));
        return found;
    }
};

TEST_F(AddAppOnTheXServer, AnAppInstalledOnTheSimulatedMacIsPickedFromItsApplicationsFolder) {
    ASSERT_EQ(runSim("app install com.example.render Render"), 0);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("armWhileAppRuns", "xcode"));

    const auto add = control("QuillmoorSettingsWindow", "Add App");
    ASSERT_TRUE(add) << "no \u201C+ add app\u201D on the page\n" << probeText();
    click(add->rect.center().x(), add->rect.center().y());
    // The panel shows the simulated Mac's /Applications; the app is picked and confirmed.
    ASSERT_NO_FATAL_FAILURE(clickTarget("OpenPanelItem:Render.app"));
    const auto choose = control("OpenPanel", "Choose");
    ASSERT_TRUE(choose) << "the panel cannot confirm\n" << probeText();
    click(choose->rect.center().x(), choose->rect.center().y());
    EXPECT_TRUE(eventually([] {
        return ArmWhileAppRunsChoice::load(*Preferences::Defaults::standard()) ==
               std::vector<ArmWhileAppRunsChoice>{{"com.example.render", "Render"}};
    })) << probeText() << logText();
}

}  // namespace
