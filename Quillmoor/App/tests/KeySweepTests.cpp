// The first key wherever the focus came from, and one action per physical
// press. Each row of a table brings the focus somewhere the way a user does
// (a menu item chosen with the mouse, a click, Escape back from a page, a
// control that hides, a window closed and opened again, a second window
// over the first), then presses one key (Return or Escape held with the
// server's autorepeat, Space, a letter, Control-Q, Control-W, Tab; Command
// is Control here) and checks what the user gets: the window on screen, the
// stored setting, the log. Rows that leave the application as they found
// it share one launch. The headless half is with the other headless key
// tests.

#include "Quillmoor/App/tests/KeySweep.h"
#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

namespace {

using namespace std::chrono_literals;

class KeySweepXServer : public XServerTest {
protected:
    void press(const std::string& keys) {
        xdotool("key " + keys);
        std::this_thread::sleep_for(paced(300ms));
    }
    std::string title(const std::string& window) {
        const ProbeState s = probe();
        const auto* w = s.window(window);
        return w ? w->title : "";
    }
    // The window's title once it has stayed the same over two reads.
    std::string settledTitle(const std::string& window) {
        std::string last = "-", now;
        eventually([&] {
            now = probe().idle ? title(window) : "-";
            const bool same = now != "-" && now == last;
            last = now;
            if (!same) std::this_thread::sleep_for(200ms);
            return same;
        });
        return now;
    }
    std::string expectTitle(const std::string& window, const std::string& wanted) {
        const std::string now = settledTitle(window);
        return now == wanted ? "" : "\u201C" + window + "\u201D shows \u201C" + now + "\u201D, not \u201C" + wanted + "\u201D";
    }
    bool shown(const std::string& window) { return probe().window(window) != nullptr; }
    // Settings on the Modules catalog, no page open.
    std::string onTheCatalog() {
        showSettings();
        if (title(settingsWindow) != "Modules")
            if (const auto row = sidebarRow("Modules")) click(row->rect.center().x(), row->rect.center().y());
        if (!eventually([&] { return title(settingsWindow) == "Modules" && probe().idle; })) return "Settings is not on Modules\n" + probeText();
        if (probe().views.count("modules-back")) clickTarget("modules-back");
        if (!eventually([&] { return views().count("modules-search") == 1; })) return "the catalog does not show\n" + probeText();
        return "";
    }
    std::string onTheCleaningLockPage() {
        if (auto f = onTheCatalog(); !f.empty()) return f;
        // Found through the search, as the card may lie below the fold.
        if (auto f = searchModules("cleaning lock"); !f.empty()) return f;
        const QRect card = target("module-card-cleaningLock", firstCard("module-card-cleaningLock"));
        if (card.isEmpty()) return "no Cleaning Lock card";
        click(card.center().x(), card.center().y());
        if (!eventually([&] { return views().count("modules-back") == 1; }, 10s)) return "the card opened no page\n" + probeText();
        return "";
    }
    static std::optional<bool> consent() { return defaults()->objectForKey(AnalyticsClient::decisionKey) ? std::optional<bool>(true) : std::nullopt; }
};

// The first-run onboarding and the survey after it: each physical press
// moves one page or answers once, however long the key is held.
TEST_F(KeySweepXServer, AHeldKeyMovesTheOnboardingAndAnswersTheSurveyOnce) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, 20s)) << logText();
    ASSERT_TRUE(eventually([&] { return shown("OnboardingWindow") && probe().idle; }, 15s)) << probeText();
    const auto walkTo = [&](const std::string& page, int returns) {
        return [=, this] {
            for (int i = 0; i < returns && settledTitle("OnboardingWindow") != page; ++i) press("Return");
            return expectTitle("OnboardingWindow", page);
        };
    };
    const std::vector<KeySweep::Row> rows = {
        {"the window opened at launch", "Return held",
         [] { return std::string(); },
         [&] { hold("Return"); },
         [&] {
             std::string f = expectTitle("OnboardingWindow", "Help improve Quillmoor");
             if (consent()) f += " and an analytics decision was stored";
             return f;
         }},
        {"the last page but one, walked with Return", "Escape held",
         walkTo("The screen goes dark", 4),
         [&] { hold("Escape"); },
         [&] { return expectTitle("OnboardingWindow", "Press Option + Option"); }},
        {"the finale", "Return held",
         walkTo("Quillmoor lives up here", 3),
         [&] { hold("Return"); },
         [&] {
             // "Done" closes the onboarding; the survey offered after it takes no repeat.
             std::string f;
             if (!eventually([&] { return !shown("OnboardingWindow"); })) f = "Done left the onboarding open";
             std::this_thread::sleep_for(paced(1s));
             if (defaults()->objectForKey("acquisitionSurveyPending")) f += " the survey stored an answer nobody chose";
             return f;
         }},
    };
    const auto faults = KeySweep::run(rows);
    EXPECT_TRUE(faults.empty()) << KeySweep::joined(faults) << logText();
    // A held Return on the survey's grid: the first press only shows the focus on a chip.
    if (eventually([&] { return shown("AcquisitionSurveyWindow") && probe().idle; }, 15s)) {
        hold("Return");
        EXPECT_TRUE(shown("AcquisitionSurveyWindow")) << "a held Return answered the survey\n" << logText();
        EXPECT_FALSE(defaults()->objectForKey("acquisitionSurveyPending")) << logText();
    }
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
}

// The Settings window: the first key after each way the focus can arrive.
// Letters switch panes only when the user put the focus on the sidebar.
TEST_F(KeySweepXServer, TheFirstKeyInSettingsWhereverTheFocusCameFrom) {
    // The intro shows on the first visit to Modules; a changed value gives
    // the Cleaning Lock page its Restore Defaults.
    defaults()->set("modulesIntroSeen", false);
    defaults()->set(InlineCoach::seenKey, true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults()->set("moduleWalkthroughSeen." + m.id, true);
    defaults()->set("cleaningLockEnabled", true);
    defaults()->set("settingsSelectedTab", "modules");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto stays = [&](const std::string& pane) { return [=, this] { return expectTitle(settingsWindow, pane); }; };
    const auto typed = [&](const std::string& letter) { return [=, this] { press(letter); }; };
    const auto changeAValue = [] { defaults()->set("cleaningLockSeconds", 180); };
    const std::vector<KeySweep::Row> rows = {
        {"the modules intro ended with Return", "a letter",
         [&] {
             showSettings();
             if (!eventually([&] { return views().count("modulesIntro") == 1; }, 10s)) return "no intro\n" + probeText();
             for (int i = 0; i < 3 && views().count("modulesIntro"); ++i) press("Return");
             return eventually([&] { return views().count("modulesIntro") == 0 && views().count("modules-search") == 1; })
                        ? std::string()
                        : "the intro stayed\n" + probeText();
         },
         typed("g"), stays("Modules")},
        {"a click on a card, then Escape back", "a letter",
         [&] {
             if (auto f = onTheCleaningLockPage(); !f.empty()) return f;
             press("Escape");
             return eventually([&] { return views().count("modules-back") == 0 && views().count("modules-search") == 1; })
                        ? std::string()
                        : "Escape did not go back\n" + probeText();
         },
         typed("a"), stays("Modules")},
        {"a click on Restore Defaults, which hides", "a letter",
         [&] {
             changeAValue();
             if (auto f = onTheCleaningLockPage(); !f.empty()) return f;
             const QRect r = target("module-restore-defaults");
             if (r.isEmpty()) return std::string("no Restore Defaults");
             click(r.center().x(), r.center().y());
             return eventually([&] { return views().count("modules-back") == 1 && views().count("module-restore-defaults") == 0; })
                        ? std::string()
                        : "Restore Defaults did not restore\n" + probeText();
         },
         typed("g"), stays("Modules")},
        {"a module page", "Escape held",
         [&] { return onTheCleaningLockPage(); },
         [&] { hold("Escape"); },
         [&] {
             // One step back to the catalog; the window stays.
             if (!shown(settingsWindow)) return std::string("the window closed");
             return eventually([&] { return views().count("modules-search") == 1 && views().count("modules-back") == 0; })
                        ? expectTitle(settingsWindow, "Modules")
                        : "not back on the catalog\n" + probeText();
         }},
        {"a click on the sidebar", "a letter",
         [&] {
             const auto row = sidebarRow("Modules");
             if (!row) return "no sidebar row\n" + probeText();
             click(row->rect.center().x(), row->rect.center().y());
             return expectTitle(settingsWindow, "Modules");
         },
         typed("a"), stays("About")},
        {"the window closed with Control-W and opened again", "a letter",
         [&] {
             press("ctrl+w");
             if (!eventually([&] { return !shown(settingsWindow); })) return std::string("Control-W left the window open");
             showSettings();
             return expectTitle(settingsWindow, "About");
         },
         typed("g"), stays("About")},
        {"the status menu's Settings item chosen with the mouse", "a letter",
         [&] {
             press("ctrl+w");
             eventually([&] { return !shown(settingsWindow); });
             openStatusMenu();
             clickMenuItem("Settings\u2026");
             return eventually([&] { return shown(settingsWindow) && probe().idle; }) ? std::string() : "no Settings window\n" + probeText();
         },
         typed("g"), stays("About")},
        {"the welcome guide over Settings", "Return held",
         [&] {
             showSettings();
             const QRect r = target("about-guide-button");
             if (r.isEmpty()) return std::string("no guide button");
             click(r.center().x(), r.center().y());
             return eventually([&] { return shown("OnboardingWindow") && probe().idle; }, 10s) ? std::string() : "no guide\n" + probeText();
         },
         [&] { hold("Return"); },
         [&] {
             std::string f = expectTitle("OnboardingWindow", "Help improve Quillmoor");
             if (consent()) f += " and an analytics decision was stored";
             if (!shown(settingsWindow)) f += " and Settings closed";
             return f;
         }},
        {"the welcome guide over Settings, one page on", "Escape",
         [] { return std::string(); },
         [&] { press("Escape"); },
         [&] {
             std::string f = expectTitle("OnboardingWindow", "Quillmoor");
             if (!shown(settingsWindow)) f += " and Settings closed";
             return f;
         }},
    };
    const auto faults = KeySweep::run(rows);
    EXPECT_TRUE(faults.empty()) << KeySweep::joined(faults) << logText();
    press("ctrl+q");
    EXPECT_TRUE(eventually([] { return logged("clean exit"); }, 15s)) << logText();
}

// The cleaning cover, each lock chosen with a mouse click in the status
// menu: its first key is the user's, held Esc ends the lock (the fault came
// in most locks, so the row runs several times); other keys do nothing. No
// other window is shown: the cover never says one became key.
TEST_F(KeySweepXServer, TheFirstKeyOnACleaningCoverChosenWithTheMouse) {
    defaults()->set("cleaningLockEnabled", true);
    defaults()->set("cleaningLockSeconds", 180);
    defaults()->set("cleaningLockEscHoldSeconds", 2);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const pid_t app = PidFile::read()->pid;
    size_t locks = 0;
    const auto coverUp = [&] {
        const ProbeState s = probe();
        return s.keyWindow() && s.keyWindow()->name == "QuillmoorCleaningCover";
    };
    const auto lockWithTheMouse = [&] {
        ++locks;
        openStatusMenu();
        clickMenuItem("Lock for Cleaning");
        if (!eventually([&] { return countContaining("cleaning lock: cover up") >= locks; })) return "no lock\n" + logText();
        return eventually(coverUp) ? std::string() : "the cover is not key\n" + probeText();
    };
    const auto ended = [&](size_t n) { return eventually([&] { return countContaining("cleaning lock: cover down (escHeld)") >= n; }, 5s); };
    size_t escEnds = 0;
    const auto endsOnEsc = [&] {
        ++escEnds;
        if (ended(escEnds)) return std::string();
        // Ended with a second hold, so that the rows after it can lock again.
        hold("Escape", 3s);
        ended(escEnds);
        return std::string("a held Esc did not end the lock");
    };
    const auto staysThenEsc = [&](const std::string& key) {
        return [=, &escEnds, this] {
            std::string f;
            if (kill(app, 0) != 0 || logged("clean exit")) return key + " ended the application";
            if (!coverUp()) f = key + " took the keyboard off the cover";
            if (countContaining("cleaning lock: cover down") > escEnds) f += " " + key + " ended the lock";
            hold("Escape", 3s);
            ++escEnds;
            if (!ended(escEnds)) {
                f += " then a held Esc did not end it";
                hold("Escape", 3s);
                ended(escEnds);
            }
            return f;
        };
    };
    std::vector<KeySweep::Row> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back({"Lock for Cleaning clicked", "Esc held", lockWithTheMouse, [&] { hold("Escape", 3s); }, endsOnEsc});
    rows.push_back({"Lock for Cleaning clicked", "Return held", lockWithTheMouse, [&] { hold("Return"); }, staysThenEsc("Return")});
    rows.push_back({"Lock for Cleaning clicked", "Space", lockWithTheMouse, [&] { press("space"); }, staysThenEsc("Space")});
    rows.push_back({"Lock for Cleaning clicked", "Tab", lockWithTheMouse, [&] { press("Tab"); }, staysThenEsc("Tab")});
    rows.push_back({"Lock for Cleaning clicked", "Control-W", lockWithTheMouse, [&] { press("ctrl+w"); }, staysThenEsc("Control-W")});
    rows.push_back({"Lock for Cleaning clicked", "Control-Q", lockWithTheMouse, [&] { press("ctrl+q"); }, staysThenEsc("Control-Q")});
    const auto faults = KeySweep::run(rows);
    EXPECT_TRUE(faults.empty()) << KeySweep::joined(faults) << logText();
    EXPECT_EQ(countContaining("another window became key"), 0u) << logText();
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
}

// The developer tuning mode runs as a Dock application with only its two
// windows: Control-W closes the one that is key, Control-Q ends the mode.
TEST_F(KeySweepXServer, TuningModeIsLeftFromTheKeyboard) {
    const auto keyIs = [&](const std::string& name) {
        const ProbeState s = probe();
        return s.keyWindow() && s.keyWindow()->name == name;
    };
    const auto tune = [&] {
        std::filesystem::remove(probeFile());  // what an ended run wrote
        setenv("QUILLMOOR_TUNE", "1", 1);
        const pid_t app = launch();
        unsetenv("QUILLMOOR_TUNE");
        EXPECT_TRUE(eventually([&] { return keyIs("OnboardingTuneWindow") && probe().idle; }, 20s)) << probeText() << logText();
        return app;
    };
    const pid_t first = tune();
    press("ctrl+w");
    EXPECT_TRUE(eventually([&] { return !shown("OnboardingTuneWindow"); })) << "Control-W left the window open\n" << probeText();
    EXPECT_EQ(kill(first, 0), 0) << "closing the window ended the mode";
    kill(first, SIGKILL);
    waitExit(first);

    const pid_t second = tune();
    press("ctrl+q");
    int signal = 0;
    EXPECT_EQ(waitExit(second, signal), 0) << logText();
    EXPECT_EQ(signal, 0);
    EXPECT_TRUE(logged("tuning mode ended")) << logText();
}

}  // namespace
