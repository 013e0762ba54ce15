// Every window the application opens, on a real X server: a click at the
// centre of every enabled control the UI probe names makes that control act.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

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
    // Settings on the pane with this title, a module page left for the catalog.
    void showPane(const std::string& title) {
        showSettings();
        if (probe().views.count("modules-back")) clickTarget("modules-back");
        if (settingsTitle() != title)
            if (const auto row = sidebarRow(title)) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return settingsTitle() == title && !probe().views.count("modules-back") && probe().idle; });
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

}  // namespace
