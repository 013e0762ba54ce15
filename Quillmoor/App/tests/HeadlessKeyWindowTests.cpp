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
    void press(const std::string& key) {
        const auto [status, out] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim press " + key);
        ASSERT_EQ(status, 0) << out;
        std::this_thread::sleep_for(paced(250ms));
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
        if (focusShown) EXPECT_TRUE(focusIn("modules-search")) << where << ": Command-F did not reach the search\n" << probeText();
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
