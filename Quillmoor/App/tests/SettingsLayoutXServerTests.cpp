// The Settings window's panes and module pages as a user sees them on a
// real X server at the window's minimum, default and a wide size: every text
// and sentence whole (or elided where it is meant to be), every control
// inside what shows or scrolls into view, the rows clickable where they are
// drawn, and the window wholly on a screen smaller than it.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"

#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

class SettingsLayoutXServer : public XServerTest {
protected:
    // Opens the Settings window on a pane through the application's URL.
    void openSettingsOn(const std::string& pane) {
        defaults()->set("settingsSelectedTab", pane);
        defaults()->set("modulesIntroSeen", true);
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        ASSERT_TRUE(eventually([] { return countContaining("settings: window shown") > 0; }, std::chrono::seconds(10))) << logText();
    }
    // The faults once the pane has settled: a layout still catching up with
    // a change is given time, a fault that stays is reported.
    std::vector<std::string> settledFaults() {
        std::vector<std::string> faults;
        eventually(
            [&] {
                faults = layoutFaults();
                return faults.empty() && !views().empty();
            },
            std::chrono::seconds(3));
        return faults;
    }
    // Resizes the window as a window manager would (this server has none).
    void resizeWindow(const std::string& title, QSize size) {
        ASSERT_EQ(xdotool("search --onlyvisible --name '^" + title + "$' windowsize --sync " + std::to_string(size.width()) + " " +
                          std::to_string(size.height())),
                  0);
        ASSERT_TRUE(eventually([&] { return target("QuillmoorSettingsWindow").size() == size; }, std::chrono::seconds(5)))
            << title << " " << size.width() << "x" << size.height();
    }
    // Turns the wheel `clicks` notches down (up when negative) over `over`.
    void wheel(const QRect& over, int clicks) {
        ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(over.center().x()) + " " + std::to_string(over.center().y()) +
                          " click --repeat " + std::to_string(std::abs(clicks)) + " --delay 30 " + (clicks < 0 ? "4" : "5")),
                  0);
    }
};

// The window's minimum, default and a wide size.
const QSize windowSizes[] = {QSize(672, 516), QSize(852, 612), QSize(1280, 800)};

struct PaneCase {
    const char* pane;
    const char* title;
};

class PaneLayoutXServer : public SettingsLayoutXServer, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneLayoutXServer, AtEverySizeEveryTextAndControlIsWhole) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn(GetParam().pane));
    // The window opens at its default content size: 852 x 612.
    ASSERT_EQ(target("QuillmoorSettingsWindow").size(), QSize(852, 612));
    // The pane's title as first drawn here, at the window's minimum.
    QImage title;
    for (const QSize size : windowSizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_NO_FATAL_FAILURE(resizeWindow(GetParam().title, size));
        // The pane, right of the 180-point sidebar.
        const QRect pane = target("QuillmoorSettingsWindow").adjusted(180, 0, 0, 0);
        EXPECT_EQ(settledFaults(), std::vector<std::string>{}) << joined(layoutFaults());
        // Laid out anew at each width, the title still shows its letters as
        // at first (it starts at the pane's left, so at the same offset).
        const QRect titleFrame = target("paneTitle");
        ASSERT_FALSE(titleFrame.isEmpty());
        QImage shown = settledScreen().copy(titleFrame);
        if (title.isNull()) {
            const QRgb ground = shown.pixel(0, 0);
            int ink = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) ink += shown.pixel(x, y) != ground;
            EXPECT_GT(ink, 50) << "no title drawn";
            title = shown;
        } else {
            const QRect common(0, 0, std::min(title.width(), shown.width()), std::min(title.height(), shown.height()));
            EXPECT_EQ(changedPixels(title, shown, common), 0);
        }
        // Scrolled to its end, the rest shows whole too.
        ASSERT_NO_FATAL_FAILURE(wheel(pane, 30));
        EXPECT_EQ(settledFaults(), std::vector<std::string>{}) << joined(layoutFaults());
        // Back at the top for the next size.
        ASSERT_NO_FATAL_FAILURE(wheel(pane, -30));
    }
}

INSTANTIATE_TEST_SUITE_P(Panes, PaneLayoutXServer,
                         ::testing::Values(PaneCase{"general", "General"}, PaneCase{"about", "About"}, PaneCase{"modules", "Modules"}),
                         [](const auto& info) { return std::string(info.param.title); });

// At the default size the General pane is taller than the window: it
// scrolls, its rows are whole where they are drawn, and a click on a switch
// reaches it.
TEST_F(SettingsLayoutXServer, TheGeneralPaneScrollsAndItsSwitchesTakeClicksWhereTheyShow) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("general"));
    const QRect pane = target("generalPane");
    ASSERT_EQ(pane.size(), QSize(852 - 180, 612));
    // Each click flips the stored setting.
    const auto stored = [] { return defaults()->objectForKey("updateAutomaticChecks") ? std::optional<bool>(defaults()->boolForKey("updateAutomaticChecks")) : std::nullopt; };
    ASSERT_FALSE(stored());
    ASSERT_NO_FATAL_FAILURE(clickTarget("general-updates-switch"));
    ASSERT_TRUE(eventually([&] { return stored().has_value(); }, std::chrono::seconds(5))) << logText();
    const bool first = *stored();
    ASSERT_NO_FATAL_FAILURE(clickTarget("general-updates-switch"));
    EXPECT_TRUE(eventually([&] { return stored() == !first; }, std::chrono::seconds(5))) << logText();

    // The last row comes whole into view.
    const QRect copy = target("general-copy-button");
    ASSERT_NO_FATAL_FAILURE(wheel(pane, 30));
    const QRect scrolled = target("general-copy-button", [&](const auto& views) {
        auto it = views.find("general-copy-button");
        return it != views.end() && it->second.top() < copy.top();
    });
    EXPECT_TRUE(pane.contains(scrolled)) << scrolled.y() << " " << pane.bottom();
    ensureQtApplication();  // the picture is the application's; the check reads this process's fonts
    EXPECT_TRUE(settledScreen().copy(pane).save(QString::fromStdString((ScreenshotSupport::outputDirectory() / "xvfb-general-pane.png").string())));
}

// The catalog's empty states: a search that finds nothing, and the On
// filter with nothing on; each button shows its whole title.
TEST_F(SettingsLayoutXServer, TheEmptyCatalogShowsItsButtonWhole) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("modules"));
    ASSERT_NO_FATAL_FAILURE(clickTarget("modules-search"));
    ASSERT_EQ(xdotool("type --delay 20 'zzqx'"), 0);
    ASSERT_FALSE(target("modules-empty-button").isEmpty()) << logText();
    EXPECT_EQ(settledFaults(), std::vector<std::string>{}) << joined(layoutFaults());
    // "Clear Search" empties the field and brings the cards back.
    ASSERT_NO_FATAL_FAILURE(clickTarget("modules-empty-button"));
    EXPECT_FALSE(target("module-card-agentScreen").isEmpty());
}

// "Check Now" on a Mac with no update feed says so; it does not claim the
// application is up to date when no check was made.
TEST_F(SettingsLayoutXServer, CheckNowWithNoUpdateFeedSaysNoSourceIsSet) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("about"));
    ASSERT_NO_FATAL_FAILURE(clickTarget("about-check-button"));
    EXPECT_TRUE(eventually([] { return logged("software update: check: no update source; no feed address is set"); })) << logText();
    // Told in the application's own popup, not in a plain message box; a click dismisses it.
    const ProbeState::Window* told = nullptr;
    ProbeState shown;
    EXPECT_TRUE(eventually([&] {
        shown = probe();
        told = shown.window("QuillmoorPopup");
        return told && told->title == "Software Update";
    })) << probeText();
    for (const auto& w : shown.windows)
        EXPECT_TRUE(w.name.find("QMessageBox") == std::string::npos && w.name != "softwareUpdateResult") << w.name;
    EXPECT_FALSE(logged("software update: check: no update")) << logText();
    if (!told) return;
    const QRect popup = told->frame;
    ASSERT_NO_FATAL_FAILURE(click(popup.center().x(), popup.center().y()));
    EXPECT_TRUE(eventually([&] { return probe().window("QuillmoorPopup") == nullptr; })) << probeText();
}

// Closed as a user closes it and opened again through the application's
// URL, the window comes back where it was, and its saved frame stays as it
// was: a placement that moved it by its decorations would creep each time.
TEST_F(SettingsLayoutXServer, ClosedAndOpenedAgainItComesBackWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("general"));
    const auto frameShown = [&] {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w && w->key && s.idle ? std::optional<QRect>(w->frame) : std::nullopt;
    };
    std::optional<QRect> first;
    ASSERT_TRUE(eventually([&] { return (first = frameShown()).has_value(); })) << probeText();
    const auto saved = defaults()->stringForKey(SettingsWindowController::frameKey);
    ASSERT_TRUE(saved);
    for (int reopen = 1; reopen <= 3; ++reopen) {
        ASSERT_EQ(xdotool("key ctrl+w"), 0);
        ASSERT_TRUE(eventually([&] { return probe().window(settingsWindow) == nullptr; })) << reopen << "\n" << probeText();
        ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        std::optional<QRect> again;
        ASSERT_TRUE(eventually([&] { return (again = frameShown()).has_value(); })) << reopen << "\n" << probeText();
        EXPECT_EQ(*again, *first) << reopen;
        EXPECT_EQ(defaults()->stringForKey(SettingsWindowController::frameKey), saved) << reopen;
    }
}

// What the window tells a window manager: no minimize function or button
// (Motif hints, which X window managers follow), closing and zooming kept.
TEST_F(SettingsLayoutXServer, TheWindowOffersNoMinimizeToTheWindowManager) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("general"));
    ASSERT_FALSE(target("generalPane").isEmpty());
    const auto [status, out] = runCommand("xprop -name General _MOTIF_WM_HINTS");
    ASSERT_EQ(status, 0) << out;
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x36, 0x3e, 0x0, 0x0": flags, functions, decorations.
    std::vector<unsigned long> fields;
    if (const auto at = out.find('='); at != std::string::npos) {
        std::istringstream in(out.substr(at + 1));
        std::string word;
        while (std::getline(in, word, ',')) fields.push_back(std::stoul(word, nullptr, 16));
    }
    ASSERT_GE(fields.size(), 3u) << out;
    constexpr unsigned long functionsGiven = 1, decorationsGiven = 2;
    constexpr unsigned long all = 1, minimize = 8, maximize = 16, close = 32;
    ASSERT_EQ(fields[0] & (functionsGiven | decorationsGiven), functionsGiven | decorationsGiven) << out;
    EXPECT_EQ(fields[1] & (all | minimize), 0u) << out;
    EXPECT_EQ(fields[1] & (maximize | close), maximize | close) << out;
    EXPECT_EQ(fields[2] & (all | 32 /* minimize button */), 0u) << out;
}

// Every module's page, opened from its card found by the search field as a
// user would, lays out whole, its sentence too, at every size.
TEST_F(SettingsLayoutXServer, EveryModulePageAtEverySizeShowsItsTextsAndSentenceWhole) {
    for (const auto& m : ModuleCatalog::shared().modules) defaults()->set("moduleWalkthroughSeen." + m.id, true);
    // Keep Awake with five lengths: its sentence wraps to one more line.
    defaults()->set("keepAwakeLengths", Preferences::Array{15LL, 30LL, 60LL, 120LL, 240LL});
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("modules"));
    for (const auto& module : ModuleCatalog::shared().modules) {
        if (module.isPlus) continue;
        SCOPED_TRACE(module.id);
        ASSERT_EQ(searchModules(module.name), "");
        // A module this Mac does not list (released later, or not for this
        // hardware) has no page to open.
        const std::string card = "module-card-" + module.id;
        std::map<std::string, QRect> views;
        ASSERT_TRUE(eventually([&] {
            views = this->views();
            return views.count(card) || views.count("modules-empty-button");
        }));
        if (!views.count(card)) continue;
        ASSERT_NO_FATAL_FAILURE(clickTarget(card));
        ASSERT_FALSE(target("module-page-switch").isEmpty()) << logText();
        // The default size last: the search field is where it was.
        for (const QSize size : {windowSizes[0], windowSizes[2], windowSizes[1]}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            ASSERT_NO_FATAL_FAILURE(resizeWindow("Modules", size));
            const auto faults = settledFaults();
            EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
        }
        // Back to the catalog.
        ASSERT_EQ(xdotool("key Escape"), 0);
        ASSERT_TRUE(eventually([&] {
            const auto views = this->views();
            return views.count("module-page-switch") == 0 && views.count("modules-search") == 1;
        }))
            << logText();
    }
}

// On a screen smaller than the window's default size, the window opens
// wholly on it, shrunk to fit.
class SmallScreenXServer : public SettingsLayoutXServer {
protected:
    std::string screenSize() const override { return "800x800x24"; }
};

TEST_F(SmallScreenXServer, TheWindowOpensWhollyOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("general"));
    const QRect window = target("QuillmoorSettingsWindow");
    EXPECT_TRUE(QRect(0, 0, 800, 800).contains(window)) << window.x() << " " << window.y() << " " << window.width() << "x" << window.height();
    EXPECT_EQ(window.width(), 800);
    EXPECT_EQ(settledFaults(), std::vector<std::string>{}) << joined(layoutFaults());
}

}  // namespace
