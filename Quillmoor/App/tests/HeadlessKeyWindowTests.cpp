// Without a display the application runs on Qt's offscreen platform and the
// simulated Mac's keyboard (`quillmoor-sim press`) types into its key
// window: the Settings window's keys act there as on a screen, and a popup
// that never becomes key leaves them to the window beneath.

#include "Quillmoor/App/tests/KeySweep.h"
#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

namespace {

using namespace std::chrono_literals;

class HeadlessKeyWindow : public RealAppTest {
protected:
    static constexpr const char* settingsWindow = "QuillmoorSettingsWindow";
    void SetUp() override {
        RealAppTest::SetUp();
        setenv("QUILLMOOR_UI_PROBE", probeFile().c_str(), 1);
    }
    void TearDown() override {
        RealAppTest::TearDown();
        unsetenv("QUILLMOOR_UI_PROBE");
    }
    std::filesystem::path probeFile() const { return root_ / "ui-probe.txt"; }
    ProbeState probe() const { return ProbeState::read(probeFile()); }
    std::string probeText() const {
        std::ifstream in(probeFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A key, then a moment for the window to take it; without the moment
    // where the caller waits for what the key does.
    void press(const std::string& key, bool pause = true) {
        const auto [status, out] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim press " + key);
        ASSERT_EQ(status, 0) << out;
        if (pause) std::this_thread::sleep_for(paced(250ms));
    }
    static int runSim(const std::string& args) { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args).first; }
    // The named view holds the keyboard focus of the Settings window.
    bool focusIn(const std::string& view) {
        return eventually([&] {
            const ProbeState s = probe();
            const auto it = s.views.find(view);
            const auto* w = s.window(settingsWindow);
            return it != s.views.end() && w && s.focus.window == w->id && it->second.contains(s.focus.rect.center());
        });
    }
    int cardsShown() {
        const ProbeState s = probe();
        if (!s.valid || !s.idle) return -1;
        int n = 0;
        for (const auto& [name, r] : s.views) n += name.rfind("module-card-", 0) == 0;
        return n;
    }
};

TEST_F(HeadlessKeyWindow, TheSettingsWindowsKeysAndAPopupOverIt) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("onboardingCompleted", true);
    defaults->set("modulesIntroSeen", true);
    defaults->set(InlineCoach::seenKey, true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
    defaults->set("settingsSelectedTab", "modules");
    launch();
    ASSERT_TRUE(eventually([] { return logged("launch"); }, 20s)) << logText();
    ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
    ASSERT_TRUE(eventually([&] {
        const ProbeState s = probe();
        return s.window(settingsWindow) && s.idle && cardsShown() > 2;
    }, 15s)) << probeText() << logText();

    // Command-F reaches the search, letters narrow the catalog, Escape clears
    // it. (Under a popup the platform's own focus is the popup's, which the
    // probe shows: there the letters tell where the focus went.)
    const auto searchCycle = [&](const std::string& where, bool focusShown) {
        ASSERT_NO_FATAL_FAILURE(press("command-f"));
        if (focusShown) { EXPECT_TRUE(focusIn("modules-search")) << where << ": Command-F did not reach the search\n" << probeText(); }
        for (const char* letter : {"z", "q", "z", "q"}) ASSERT_NO_FATAL_FAILURE(press(letter));
        EXPECT_TRUE(eventually([&] { return cardsShown() == 0; })) << where << ": the search took no letters\n" << probeText();
        ASSERT_NO_FATAL_FAILURE(press("escape"));
        EXPECT_TRUE(eventually([&] { return cardsShown() > 2; })) << where << ": Escape did not clear the search\n" << probeText();
    };
    ASSERT_NO_FATAL_FAILURE(searchCycle("Settings", true));
    // Tab moves the focus on, within the window.
    const auto before = probe().focus;
    ASSERT_NO_FATAL_FAILURE(press("tab"));
    EXPECT_TRUE(eventually([&] {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w && s.focus.window == w->id && s.focus.rect != before.rect;
    })) << "Tab did not move the focus\n" << probeText();

    // The interrupted session's popup: the keys go on to the Settings window beneath.
    ASSERT_TRUE(armByLink());
    ASSERT_EQ(runSim("sleep --requester " + std::to_string(::getpid())), 0);
    ASSERT_EQ(runSim("wake"), 0);
    ASSERT_TRUE(eventually([&] { return probe().window("QuillmoorPopup") != nullptr; })) << probeText() << logText();
    ASSERT_NO_FATAL_FAILURE(searchCycle("under the popup", false));
    ASSERT_NO_FATAL_FAILURE(press("return"));
    EXPECT_TRUE(probe().window("QuillmoorPopup")) << "a key closed the popup";
    ASSERT_NO_FATAL_FAILURE(press("command-w"));
    EXPECT_TRUE(eventually([&] { return !probe().window(settingsWindow); })) << "Command-W did not close the window beneath\n" << probeText();
    EXPECT_TRUE(probe().window("QuillmoorPopup")) << "Command-W closed the popup instead of the window beneath";
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
}

// The welcome guide replayed over Settings: on its last page the hint under
// the menu-bar icon shows, a panel that never becomes key (offscreen Qt
// makes it the active window all the same). The keys still go to the guide,
// the window ordered front last: Escape goes back a page, Return forward
// again, Command-W closes the guide and leaves Settings. Replayed several
// times, as the application's list of its windows comes in no set order.
TEST_F(HeadlessKeyWindow, TheWelcomeGuideReplayedOverSettingsKeepsTheKeys) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("onboardingCompleted", true);
    defaults->set("settingsSelectedTab", "about");
    launch();
    ASSERT_TRUE(eventually([] { return logged("launch"); }, 20s)) << logText();
    ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
    ASSERT_TRUE(eventually([&] { return probe().window(settingsWindow) && probe().idle; }, 15s)) << probeText() << logText();
    const auto guideTitle = [&]() -> std::string {
        const ProbeState s = probe();
        const auto* w = s.window("OnboardingWindow");
        return w ? w->title : "";
    };
    const auto hintShown = [&] { return probe().window("FinaleHintPanel") != nullptr; };
    for (int replay = 1; replay <= 8; ++replay) {
        SCOPED_TRACE("replay " + std::to_string(replay));
        // The About pane's button that replays the guide, reached by Tab.
        for (int i = 0; i < 20 && probe().focus.name != "about-guide-button"; ++i) ASSERT_NO_FATAL_FAILURE(press("tab"));
        ASSERT_EQ(probe().focus.name, "about-guide-button") << probeText();
        ASSERT_NO_FATAL_FAILURE(press("space", false));
        ASSERT_TRUE(eventually([&] { return !guideTitle().empty(); })) << probeText() << logText();
        for (int page = 0; page < 5; ++page) ASSERT_NO_FATAL_FAILURE(press("return"));
        ASSERT_TRUE(eventually(hintShown)) << probeText();
        const std::string finale = guideTitle();
        ASSERT_NO_FATAL_FAILURE(press("escape", false));
        EXPECT_TRUE(eventually([&] { return guideTitle() != finale && !guideTitle().empty(); }))
            << "Escape did not go back a page of the guide\n" << probeText();
        ASSERT_NO_FATAL_FAILURE(press("return", false));
        EXPECT_TRUE(eventually([&] { return guideTitle() == finale && hintShown(); }))
            << "Return did not go forward in the guide\n" << probeText();
        ASSERT_NO_FATAL_FAILURE(press("command-w", false));
        EXPECT_TRUE(eventually([&] { return guideTitle().empty(); })) << "Command-W did not close the guide\n" << probeText();
        ASSERT_TRUE(probe().window(settingsWindow)) << "Command-W closed Settings instead of the guide\n" << probeText();
        ASSERT_TRUE(eventually([&] { return !hintShown() && probe().idle; })) << probeText();
        if (HasFailure()) break;
    }
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
}

// The key sweep's headless half: the first letter after each way a keyboard
// alone brings the focus (the modules intro ended with Return, the window
// closed with Command-W and opened again) switches no pane.
TEST_F(HeadlessKeyWindow, TheFirstLetterInSettingsWhereverTheFocusCameFrom) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("onboardingCompleted", true);
    defaults->set(InlineCoach::seenKey, true);
    defaults->set("settingsSelectedTab", "modules");
    launch();
    ASSERT_TRUE(eventually([] { return logged("launch"); }, 20s)) << logText();
    const auto title = [&] {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w ? w->title : std::string();
    };
    const auto showSettings = [&] {
        waitExit(launch({"--open-url", "quillmoor://settings"}));
        return eventually([&] { return probe().window(settingsWindow) && probe().idle; }, 15s);
    };
    const auto stays = [&](const std::string& pane) {
        return [=, this] {
            std::this_thread::sleep_for(paced(300ms));
            return eventually([&] { return probe().idle && title() == pane; })
                       ? std::string()
                       : "Settings shows \u201C" + title() + "\u201D, not \u201C" + pane + "\u201D";
        };
    };
    const std::vector<KeySweep::Row> rows = {
        {"the modules intro ended with Return", "a letter",
         [&] {
             if (!showSettings()) return "no Settings window\n" + probeText();
             if (!eventually([&] { return probe().views.count("modulesIntro") == 1; }, 10s)) return "no intro\n" + probeText();
             for (int i = 0; i < 3 && probe().views.count("modulesIntro"); ++i) press("return");
             return eventually([&] { return probe().views.count("modulesIntro") == 0; }) ? std::string() : "the intro stayed\n" + probeText();
         },
         [&] { press("g"); }, stays("Modules")},
        {"the window closed with Command-W and opened again", "a letter",
         [&] {
             press("command-w");
             if (!eventually([&] { return !probe().window(settingsWindow); })) return std::string("Command-W left the window open");
             return showSettings() ? std::string() : "no Settings window\n" + probeText();
         },
         [&] { press("a"); }, stays("Modules")},
        {"the window opened again", "Command-W",
         [] { return std::string(); },
         [&] { press("command-w"); },
         [&] { return eventually([&] { return !probe().window(settingsWindow); }) ? std::string() : std::string("the window stayed"); }},
    };
    const auto faults = KeySweep::run(rows);
    EXPECT_TRUE(faults.empty()) << KeySweep::joined(faults) << logText();
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
}

}  // namespace
