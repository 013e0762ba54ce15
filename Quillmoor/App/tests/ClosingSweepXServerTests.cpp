// After every way a window, sheet, menu or panel over Settings closes, the
// next key reaches a window that takes keys: Tab moves the focus in
// Settings without a click. Each window over Settings is opened the way a
// user opens it and closed each way it closes (Control-W, Escape, its own
// button found through the UI probe by what it says); a way that does not
// close a window is no row of the sweep. The status item, clicked or right
// clicked, never takes the keys from Settings. On the X server without a
// window manager, which hands the focus nowhere when a window goes.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

#include <cctype>

namespace {

using namespace std::chrono_literals;

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class ClosingSweepXServer : public XServerTest {
protected:
    void press(const std::string& keys) {
        xdotool("key " + keys);
        std::this_thread::sleep_for(paced(300ms));
    }
    bool shown(const std::string& window) const { return probe().window(window) != nullptr; }
    std::string settingsTitle() const {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w ? w->title : "";
    }
    std::optional<ProbeState::Control> controlIn(const std::string& window, const std::function<bool(const ProbeState::Control&)>& is) {
        std::optional<ProbeState::Control> found;
        eventually([&] {
            for (const auto& c : probe().controlsIn(window))
                if (is(c)) found = c;
            return found.has_value();
        });
        return found;
    }
    // Settings on a module's page, found through the catalog's search.
    std::string onModulePage(const std::string& id, const std::string& name) {
        showSettings();
        if (probe().views.count("modules-back")) clickTarget("modules-back");
        if (settingsTitle() != "Modules")
            if (const auto row = sidebarRow("Modules")) click(row->rect.center().x(), row->rect.center().y());
        if (!eventually([&] { return settingsTitle() == "Modules" && views().count("modules-search"); })) return "no catalog\n" + probeText();
        if (auto f = searchModules(name); !f.empty()) return f;
        // Other cards may say the same words: the card itself, once idle.
        eventually([&] { return probe().idle; });
        clickTarget("module-card-" + id);
        return eventually([&] { return views().count("module-page-switch") == 1; }, 10s) ? "" : "no module page\n" + probeText();
    }
    // Tab moves the focus inside `window`, the key window.
    std::string keysReach(const std::string& window) {
        if (!eventually([&] {
                const ProbeState s = probe();
                return s.idle && s.keyWindow() && s.keyWindow()->name == window;
            }, 5s)) {
            const ProbeState s = probe();
            return "the key window is " + (s.keyWindow() ? s.keyWindow()->name : std::string("none")) + ", not " + window;
        }
        const ProbeState::Focus before = settledFocus();
        press("Tab");
        const ProbeState::Focus after = settledFocus();
        const ProbeState s = probe();
        const auto* w = s.window(window);
        if (!w || after.window != w->id) return "Tab left the focus outside " + window + " (on " + after.name + ")";
        if (after.name == before.name && after.label == before.label && after.rect == before.rect) return "Tab moved nothing in " + window;
        return "";
    }

    struct Opened {
        std::string what;
        std::string window;  // the probe's name for it
        std::function<std::string()> open;
    };
    struct Way {
        std::string name;
        std::function<void(const std::string& window)> close;
    };

    // Its own dismissing button: what the window's controls say.
    void clickItsButton(const std::string& window) {
        static const std::vector<std::string> dismissing = {"not now", "cancel", "close", "skip"};
        const auto button = controlIn(window, [](const ProbeState::Control& c) {
            return std::find(dismissing.begin(), dismissing.end(), lower(c.label)) != dismissing.end();
        });
        if (button) click(button->rect.center().x(), button->rect.center().y());
    }
    void startOnModules() {
        defaults()->set("modulesIntroSeen", true);
        defaults()->set(InlineCoach::seenKey, true);
        for (const auto& m : ModuleCatalog::shared().modules) defaults()->set("moduleWalkthroughSeen." + m.id, true);
        defaults()->set("settingsSelectedTab", "modules");
        launchAndWait();
    }

    // The windows over Settings, each opened as a user opens it.
    std::vector<Opened> windowsOverSettings() {
        return {
            {"the walkthrough sheet", "ModuleWalkthroughSheet",
             [&] {
                 if (auto f = onModulePage("lowPowerWhileClosed", "low power while closed"); !f.empty()) return f;
                 const auto replay = controlIn(settingsWindow, [](const auto& c) { return c.label == "Show Walkthrough"; });
                 if (!replay) return "no Show Walkthrough\n" + probeText();
                 click(replay->rect.center().x(), replay->rect.center().y());
                 return eventually([&] { return shown("ModuleWalkthroughSheet") && probe().idle; }, 10s) ? "" : "no sheet\n" + probeText();
             }},
            {"the application chooser", "OpenPanel",
             [&] {
                 if (auto f = onModulePage("armWhileAppRuns", "arm while an app runs"); !f.empty()) return f;
                 const auto add =
                     controlIn(settingsWindow, [](const auto& c) { return lower(c.label).find("add app") != std::string::npos; });
                 if (!add) return "no add token\n" + probeText();
                 click(add->rect.center().x(), add->rect.center().y());
                 return eventually([&] { return shown("OpenPanel") && probe().idle; }, 10s) ? "" : "no chooser\n" + probeText();
             }},
            {"the welcome guide replayed over Settings", "OnboardingWindow",
             [&] {
                 showSettings();
                 if (const auto row = sidebarRow("About")) click(row->rect.center().x(), row->rect.center().y());
                 const QRect r = target("about-guide-button");
                 if (r.isEmpty()) return std::string("no guide button");
                 click(r.center().x(), r.center().y());
                 return eventually([&] { return shown("OnboardingWindow") && probe().idle; }, 10s) ? "" : "no guide\n" + probeText();
             }},
            {"the status menu", "QuillmoorStatusMenu",
             [&] {
                 showSettings();
                 openStatusMenu();
                 return eventually([&] { return shown("QuillmoorStatusMenu"); }, 5s) ? "" : "no status menu\n" + probeText();
             }},
        };
    }
};

// One launch per window over Settings, each closed every way it closes.
class ClosingSweepOver : public ClosingSweepXServer, public ::testing::WithParamInterface<int> {};

TEST_P(ClosingSweepOver, AfterEveryCloseTheKeysReachSettings) {
    ASSERT_NO_FATAL_FAILURE(startOnModules());
    const Opened opened = windowsOverSettings().at(size_t(GetParam()));
    const std::vector<Way> ways = {
        {"Control-W", [&](const std::string&) { press("ctrl+w"); }},
        {"Escape", [&](const std::string&) { press("Escape"); }},
        {"its own button", [&](const std::string& window) { clickItsButton(window); }},
    };
    std::vector<std::string> faults;
    int closings = 0;
    for (const auto& way : ways) {
        const std::string row = opened.what + " closed by " + way.name + ": ";
        if (auto f = opened.open(); !f.empty()) {
            faults.push_back(row + "did not open: " + f);
            continue;
        }
        way.close(opened.window);
        if (!eventually([&] { return !shown(opened.window); }, 3s)) {
            // Not a way this window closes; closed as a user then would.
            for (int i = 0; i < 4 && shown(opened.window); ++i) {
                clickItsButton(opened.window);
                std::this_thread::sleep_for(paced(300ms));
                if (shown(opened.window)) press("Escape");
            }
            continue;
        }
        ++closings;
        if (auto f = keysReach(settingsWindow); !f.empty()) faults.push_back(row + f);
    }
    RecordProperty("closingPaths", closings);
    EXPECT_GE(closings, 1) << opened.what << " closed no way: the sweep did not run";
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

std::string windowName(const ::testing::TestParamInfo<int>& info) {
    static const char* names[] = {"TheWalkthroughSheet", "TheApplicationChooser", "TheWelcomeGuide", "TheStatusMenu"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Windows, ClosingSweepOver, ::testing::Values(0, 1, 2, 3), windowName);

// The status item clicked with the right button (its quick toggle, twice to
// leave things as they were): Settings keeps the keys.
TEST_F(ClosingSweepXServer, ARightClickOnTheStatusItemLeavesSettingsTheKeys) {
    ASSERT_NO_FATAL_FAILURE(startOnModules());
    showSettings();
    ASSERT_EQ(keysReach(settingsWindow), "");
    for (int i = 0; i < 2; ++i) {
        xdotool("mousemove --sync 1485 12 click 3");
        std::this_thread::sleep_for(paced(500ms));
        EXPECT_EQ(keysReach(settingsWindow), "") << "after right click " << i + 1;
    }
}

}  // namespace
