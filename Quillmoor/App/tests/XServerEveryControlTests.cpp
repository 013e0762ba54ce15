// Every window the application opens, on a real X server: a click at the
// centre of every enabled control the UI probe names makes that control act.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

namespace {

class EveryControl : public XServerTest {
protected:
    // Opens the Settings window (again) through the application's own URL,
    // as a link would, unless it is key and idle already.
    void showSettings() {
        const auto ready = [&] {
            const ProbeState s = probe();
            const auto* w = s.window(settingsWindow);
            return w && w->key && s.idle;
        };
        if (ready()) return;
        EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        eventually(ready);
    }
    // The sidebar row of a pane, as the probe names it.
    std::optional<ProbeState::Control> sidebarRow(const std::string& title) {
        for (const auto& c : probe().controlsIn(settingsWindow))
            if (c.name.find("RowView") != std::string::npos && c.label == title) return c;
        return std::nullopt;
    }
    std::string settingsTitle() {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w ? w->title : "";
    }
    // Settings on the pane with this title, a module page left for the
    // catalog. The Modules intro a click replayed lies over the whole pane
    // and is closed first, as a user would close it.
    void showPane(const std::string& title) {
        showSettings();
        if (probe().views.count("modulesIntro")) {
            xdotool("key Escape");
            eventually([&] { return !probe().views.count("modulesIntro") && probe().idle; });
        }
        if (probe().views.count("modules-back")) clickTarget("modules-back");
        if (settingsTitle() != title)
            if (const auto row = sidebarRow(title)) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return settingsTitle() == title && !probe().views.count("modules-back") && probe().idle; });
    }
    // Settings on a module's page, found by its name in the catalog's
    // search field; a menu a token opened is closed first.
    void showModulePage(const std::string& moduleID, const std::string& name) {
        for (const auto& w : probe().windows)
            if (w.name == "QMenu" || w.name.find("Menu") != std::string::npos) {
                if (w.name == "QuillmoorMenuBarStrip") continue;
                xdotool("key Escape");
            }
        showSettings();
        // The Modules pane keeps its page while another pane shows.
        if (settingsTitle() != "Modules")
            if (const auto row = sidebarRow("Modules")) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return settingsTitle() == "Modules" && probe().idle; });
        if (views().count("module-page-switch")) return;
        showPane("Modules");
        clickTarget("modules-search");
        xdotool("key ctrl+a");
        xdotool("type --delay 20 '" + name + "'");
        clickTarget("module-card-" + moduleID, firstCard("module-card-" + moduleID));
        eventually([&] { return views().count("module-page-switch") > 0; }, std::chrono::seconds(10));
    }
    static constexpr const char* settingsWindow = "QuillmoorSettingsWindow";
};

// What a click would end or take away from the sweep; each is checked by its own test.
// The welcome guide opens a window of its own over the pane, in front of
// every control the sweep would click after it (the replay's own tests drive it).
bool endsTheApplication(const ProbeState::Control& c) {
    return c.label.find("Quit") != std::string::npos || c.name == "about-guide-button";
}

TEST_F(EveryControl, EachSettingsPaneActsOnEveryClick) {
    Preferences::Defaults::standard()->set("modulesIntroSeen", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    for (const std::string pane : {"General", "About"}) {
        const auto found = clickEveryControl(settingsWindow, [&] { showPane(pane); }, endsTheApplication);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// The popups under the status item: the refused arm's, which any click
// dismisses, and the interrupted session's with its "Dismiss" button (the
// one popup with a footer button the application shows: no session is ever
// paused for a display, so the paused popup never comes up).
TEST_F(EveryControl, EachPopupActsOnEveryClick) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto shown = [&](const std::string& title) {
        const ProbeState s = probe();
        const auto* w = s.window("QuillmoorPopup");
        return w && w->title == title;
    };
    std::vector<std::string> faults;
    int checked = 0;
    ASSERT_EQ(runSim("fail displays.list"), 0);
    const std::string refused = "Displays could not be checked";
    // The layout check of each popup as it first shows: texts whole, the button inside.
    const auto layoutOf = [&](const std::string& title) {
        eventually([&] { return shown(title) && probe().idle; });
        for (const auto& f : layoutFaults("QuillmoorPopup")) faults.push_back(title + ": layout: " + f);
    };
    auto found = clickEveryControl("QuillmoorPopup", [&] {
        if (shown(refused)) return;
        openStatusMenu();
        // "Arm for Next Close" heads the menu of a disarmed Mac.
        xdotool("key --delay 80 Down Return");
        EXPECT_TRUE(eventually([&] { return shown(refused); })) << probeText();
        if (!checked++) layoutOf(refused);
    });
    faults.insert(faults.end(), found.begin(), found.end());
    // Each click dismissed the popup it landed on.
    EXPECT_TRUE(eventually([&] { return !probe().window("QuillmoorPopup"); })) << probeText();
    ASSERT_EQ(runSim("fail clear displays.list"), 0);

    ASSERT_TRUE(armByLink());
    const std::string interrupted = "Quillmoor session interrupted";
    checked = 0;
    found = clickEveryControl("QuillmoorPopup", [&] {
        if (shown(interrupted)) return;
        // Another program puts the armed Mac to sleep; the popup comes with the wake.
        EXPECT_EQ(runSim("sleep --requester " + std::to_string(::getpid())), 0);
        EXPECT_EQ(runSim("wake"), 0);
        EXPECT_TRUE(eventually([&] { return shown(interrupted); })) << probeText() << logText();
        if (!checked++) layoutOf(interrupted);
    });
    faults.insert(faults.end(), found.begin(), found.end());
    EXPECT_TRUE(eventually([&] { return !probe().window("QuillmoorPopup"); })) << probeText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// Each page of the first-run onboarding, reached as a user reaches it:
// Return moves on, Escape goes back. "Done" on the last page comes last of
// all (it ends the onboarding and closes the window).
TEST_F(EveryControl, EachOnboardingPageActsOnEveryClick) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, std::chrono::seconds(20))) << logText();
    const std::vector<std::string> pages = {"Quillmoor", "Help improve Quillmoor", "Hold Option, close the lid", "Press Option + Option",
                                            "The screen goes dark", "Quillmoor lives up here"};
    const auto pageShown = [&]() -> int {
        const ProbeState s = probe();
        const auto* w = s.window("OnboardingWindow");
        if (!w || !s.idle) return -1;
        const auto at = std::find(pages.begin(), pages.end(), w->title);
        return at == pages.end() ? -1 : static_cast<int>(at - pages.begin());
    };
    std::vector<std::string> faults;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
        const auto open = [&] {
            for (int step = 0; step < 12; ++step) {
                int now = -1;
                eventually([&] { return (now = pageShown()) >= 0; });
                if (now == page || now < 0) return;
                xdotool(now < page ? "key Return" : "key Escape");
                eventually([&] { return pageShown() != now; });
            }
        };
        // The layout check too: every text whole or elided, every control shown.
        open();
        eventually([&] { return probe().idle; });
        for (const auto& f : layoutFaults("OnboardingWindow")) faults.push_back(pages[page] + ": layout: " + f);
        const auto found = clickEveryControl("OnboardingWindow", open);
        for (const auto& f : found) faults.push_back(pages[page] + ": " + f);
    }
    EXPECT_TRUE(eventually([&] { return !probe().window("OnboardingWindow"); })) << "Done left the window open\n" << probeText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// A module's page: its link back, its switch and every token of its
// sentence. The walkthrough button opens a sheet over the page (its own
// tests drive the sheet); the sentence's one-time tip is seen (any click
// ends it, so it is never there again to be clicked).
TEST_F(EveryControl, AModulePageActsOnEveryClick) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    defaults->set(InlineCoach::seenKey, true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto faults = clickEveryControl(
        settingsWindow, [&] { showModulePage("lowPowerWhileClosed", "low power while closed"); },
        [](const ProbeState::Control& c) { return endsTheApplication(c) || c.label == "Show Walkthrough"; });
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// The catalog in sweeps, each within a test's time: the cards themselves
// (each opens its page, left again before the next click), the switches
// on the cards, and the rest (search field, intro button, All/On filter).
// Walkthroughs are seen: a first opening's sheet would cover the pane.
class CatalogSweep : public EveryControl, public ::testing::WithParamInterface<const char*> {};

TEST_P(CatalogSweep, TheModulesCatalogActsOnEveryClick) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    // "cards@N": the catalog scrolled down N wheel notches first, as a user
    // scrolls to the cards below the fold.
    const std::string param = GetParam();
    const std::string part = param.substr(0, param.find('@'));
    const int notches = param.find('@') == std::string::npos ? 0 : std::atoi(param.c_str() + param.find('@') + 1);
    const auto kind = [](const ProbeState::Control& c) -> std::string {
        if (c.name.rfind("module-card-", 0) == 0) return "cards";
        if (c.role == "checkBox") return "switches";
        return "rest";
    };
    // The filter back on All: a selected segment does nothing on a click
    // (the probe lists only the others), so "On" is clickable again.
    const auto openCatalog = [&] {
        showPane("Modules");
        const auto all = [&]() -> std::optional<ProbeState::Control> {
            for (const auto& c : probe().controlsIn(settingsWindow))
                if (c.role == "segment" && c.label.rfind("All", 0) == 0) return c;
            return std::nullopt;
        };
        if (const auto segment = all()) {
            click(segment->rect.center().x(), segment->rect.center().y());
            eventually([&] { return !all() && probe().idle; });
        }
        if (notches == 0) return;
        // From the top, so every opening ends at the same place.
        // Over the pane, right of the sidebar.
        const QRect window = target(settingsWindow);
        xdotool("mousemove --sync " + std::to_string(window.left() + 180 + (window.width() - 180) / 2) + " " +
                std::to_string(window.center().y()));
        xdotool("click --repeat 40 --delay 5 4");
        xdotool("click --repeat " + std::to_string(notches) + " --delay 40 5");
        eventually([&] { return probe().idle; });
    };
    // Scrolled, a card cut by the pane's edges (and the switch on it) is left
    // to the position that shows it whole: a user scrolls a card into view
    // before acting on it.
    const auto cutOff = [&](const ProbeState::Control& c) {
        if (notches == 0) return false;
        const ProbeState s = probe();
        for (const auto& card : s.controls) {
            if (card.name.rfind("module-card-", 0) != 0 || card.label != c.label) continue;
            const auto it = s.views.find(card.name);
            return it != s.views.end() && it->second != card.rect;
        }
        return false;
    };
    const auto faults = clickEveryControl(settingsWindow, openCatalog, [&](const ProbeState::Control& c) {
        return endsTheApplication(c) || kind(c) != part || c.name.find("RowView") != std::string::npos || cutOff(c);
    });
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

INSTANTIATE_TEST_SUITE_P(Parts, CatalogSweep, ::testing::Values("cards", "switches", "rest", "cards@8", "switches@8", "cards@16",
                                                                "switches@16", "cards@24", "cards@32", "cards@40", "switches@40"));

}  // namespace
