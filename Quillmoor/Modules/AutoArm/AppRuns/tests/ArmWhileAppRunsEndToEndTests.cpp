#include "Quillmoor/Modules/AutoArm/tests/AutoArmEndToEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include "Platform/FileManager/FileManager.h"
#include "Platform/Notifications/NotificationCenter.h"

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

// Another program leaves the settings file empty for a moment (an editor
// writing in place): nothing switches. Left empty past 2 s it reads as every
// default, as a damaged file does: the module is off and the session ends;
// with the file back it arms again.
TEST_F(AutoArmEndToEnd, ASettingsFileEmptiedForAMomentSwitchesNothing) {
    using namespace std::chrono_literals;
    chooseRenderToArmWhileItRuns();
    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm while an app runs: no chosen app is running"); })) << logText();
    const auto open = Tools::executable(Tools::openPath);
    ASSERT_TRUE(open);
    ASSERT_EQ(runCommand(open->string() + " -a Render").first, 0);
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    // When the last notification was delivered (a notice posted again
    // replaces the one with its identifier).
    const auto lastNotice = [] {
        double last = 0;
        for (const auto& d : Notifications::Center(QUILLMOOR_BUNDLE_ID).delivered()) last = std::max(last, d.deliveredAt);
        return last;
    };
    ASSERT_TRUE(eventually([&] { return lastNotice() > 0; })) << logText();
    const double noticed = lastNotice();

    const auto file = Preferences::Defaults::fileFor(QUILLMOOR_BUNDLE_ID);
    const auto saved = FileManager::readFile(file);
    ASSERT_TRUE(saved);
    const auto rewriteInPlace = [&](const std::string& text) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    // Empty for a second, then back; watched until well past 2 s from the emptying.
    rewriteInPlace("");
    bool stayedArmed = true;
    const auto watchFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            stayedArmed = stayedArmed && flagSet();
            std::this_thread::sleep_for(20ms);
        }
    };
    watchFor(1000ms);
    rewriteInPlace(*saved);
    watchFor(2500ms);
    EXPECT_TRUE(stayedArmed) << logText();
    EXPECT_EQ(lastNotice(), noticed) << "no new notification";

    // Empty for good: every setting reads as its default and the session ends.
    rewriteInPlace("");
    EXPECT_TRUE(eventually([] { return !flagSet(); }, 20s)) << logText();
    // Put back once the disarm has stored its own change: a file rewritten
    // while that write is under way is overwritten by it, as by any program
    // that writes the file between another's read and its write.
    EXPECT_TRUE(eventually([&] { return logged("disarmed"); })) << logText();
    rewriteInPlace(*saved);
    EXPECT_TRUE(eventually([] { return flagSet(); }, 20s)) << logText();
    EXPECT_TRUE(eventually([&] { return lastNotice() > noticed; })) << "armed again, with its notice\n" << logText();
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
    void key(const std::string& keys) {
        ASSERT_EQ(xdotool("key " + keys), 0);
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(250)));
    }
    void type(const std::string& letters) {
        ASSERT_EQ(xdotool("type --delay 80 " + letters), 0);
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(250)));
    }
    // Opens the chooser with a click on "+ add app"; the panel then has the keyboard.
    void openChooser() {
        const auto add = control("QuillmoorSettingsWindow", "Add App");
        ASSERT_TRUE(add) << "no \u201C+ add app\u201D on the page\n" << probeText();
        click(add->rect.center().x(), add->rect.center().y());
        ASSERT_TRUE(eventually([&] {
            const ProbeState s = probe();
            return s.keyWindow() && s.keyWindow()->name == "OpenPanel" && s.idle;
        })) << probeText();
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    }
    bool chooserShown() const { return probe().window("OpenPanel") != nullptr; }
    static std::vector<ArmWhileAppRunsChoice> stored() { return ArmWhileAppRunsChoice::load(*Preferences::Defaults::standard()); }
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

// The chooser is used from the keyboard alone, as a Mac's open panel is:
// Escape cancels; Tab walks the list and the buttons, each showing its
// focus; letters typed select by name, arrows move the selection and Return
// chooses, whichever stop has the focus.
TEST_F(AddAppOnTheXServer, TheChooserIsUsedFromTheKeyboardAlone) {
    for (const char* app : {"com.example.render Render", "com.example.remix Remix", "com.example.mix Mix"})
        ASSERT_EQ(runSim(std::string("app install ") + app), 0);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("armWhileAppRuns", "xcode"));

    ASSERT_NO_FATAL_FAILURE(openChooser());
    ASSERT_NO_FATAL_FAILURE(key("Down"));
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    EXPECT_TRUE(eventually([&] { return !chooserShown(); })) << "Escape did not cancel the chooser\n" << probeText();
    EXPECT_TRUE(stored().empty());

    ASSERT_NO_FATAL_FAILURE(openChooser());
    // The list has the focus when the panel opens; Tab goes round its stops and back.
    const ProbeState::Focus first = settledFocus();
    EXPECT_EQ(first.name, "OpenPanelList") << probeText();
    std::vector<std::string> stops{first.name};
    QImage before = screen();
    for (int i = 0; i < 6; ++i) {
        ASSERT_NO_FATAL_FAILURE(key("Tab"));
        const ProbeState::Focus now = settledFocus();
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(150)));
        const QImage after = screen();
        ASSERT_TRUE(eventually([&] {
            const ProbeState s = probe();
            const auto* panel = s.window("OpenPanel");
            return panel && panel->id == s.focus.window;
        })) << "Tab left the chooser\n" << probeText();
        EXPECT_GE(changedPixels(before, after, now.rect.adjusted(-6, -6, 6, 6)), 12) << "the Tab stop " << now.name << " shows no focus";
        before = after;
        if (now.name == first.name && now.rect == first.rect) break;
        stops.push_back(now.name);
    }
    EXPECT_EQ(settledFocus().name, "OpenPanelList") << "Tab did not come back to the list";
    EXPECT_NE(std::find(stops.begin(), stops.end(), "OpenPanelCancel"), stops.end()) << probeText();

    // Typed letters select the first name they begin (Remix sorts before Render); arrows move on from there.
    ASSERT_NO_FATAL_FAILURE(type("ren"));
    ASSERT_NO_FATAL_FAILURE(key("Up"));
    ASSERT_NO_FATAL_FAILURE(key("Down"));
    ASSERT_NO_FATAL_FAILURE(key("Tab"));  // Return chooses from the buttons too
    ASSERT_NO_FATAL_FAILURE(key("Return"));
    EXPECT_TRUE(eventually([] { return stored() == std::vector<ArmWhileAppRunsChoice>{{"com.example.render", "Render"}}; }))
        << probeText() << logText();
    EXPECT_FALSE(chooserShown());

    // Return on the list chooses too.
    ASSERT_NO_FATAL_FAILURE(openChooser());
    ASSERT_NO_FATAL_FAILURE(type("ren"));
    ASSERT_NO_FATAL_FAILURE(key("Up"));
    ASSERT_NO_FATAL_FAILURE(key("Return"));
    EXPECT_TRUE(eventually([] {
        return stored() == std::vector<ArmWhileAppRunsChoice>{{"com.example.render", "Render"}, {"com.example.remix", "Remix"}};
    })) << probeText() << logText();
}

}  // namespace
