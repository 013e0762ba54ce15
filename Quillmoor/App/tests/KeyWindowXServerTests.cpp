// Keys on a real X server go where a person typing expects: to the focused
// control of the key window, never to a panel that must not take the
// keyboard, never to a pane under an overlay. Keys come from xdotool (the
// X server's own keyboard) and from the simulated Mac's keyboard
// (`quillmoor-sim press`).

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"

namespace {

using namespace std::chrono_literals;

class KeyWindowXServer : public XServerTest {
protected:
    // A key on the X server's keyboard, then a moment for the application.
    void key(const std::string& name) {
        ASSERT_EQ(xdotool("key " + name), 0);
        std::this_thread::sleep_for(paced(250ms));
    }
    void simPress(const std::string& name) {
        ASSERT_EQ(runSim("press " + name), 0);
        std::this_thread::sleep_for(paced(250ms));
    }
    bool windowShown(const std::string& title) { return windowCount(title) > 0; }
    int windowCount(const std::string& title) {
        const auto [status, out] = runCommand(xdotool_ + " search --onlyvisible --name '^" + title + "$'");
        return status == 0 ? static_cast<int>(std::count(out.begin(), out.end(), '\n')) : 0;
    }
    static std::optional<bool> consent() {
        const auto data = defaults()->dataForKey(AnalyticsClient::decisionKey);
        if (!data) return std::nullopt;
        const auto decision = decodeConsentDecision(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!decision) return std::nullopt;
        return decision->granted;
    }
    static void storeConsent(bool granted) {
        AnalyticsConsentDecision decision;
        decision.granted = granted;
        decision.selectedAt = Time::Date::fromUnix(1'700'000'000);
        const std::string json = encodeJSON(decision);
        defaults()->set(AnalyticsClient::decisionKey, Preferences::Data(json.begin(), json.end()));
    }
    bool coverHasTheKeyboard() const {
        const ProbeState s = probe();
        return s.keyWindow() && s.keyWindow()->name == "QuillmoorCleaningCover";
    }
    void openSettingsOn(const std::string& pane) {
        defaults()->set("settingsSelectedTab", pane);
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        ASSERT_TRUE(eventually([] { return countContaining("settings: window shown") > 0; })) << logText();
    }
};

// The first-run onboarding walked with Return on the X keyboard: the finale
// hint that shows under the menu-bar icon never takes the keyboard, so
// Return on "Done" closes the window (and the hint with it).
TEST_F(KeyWindowXServer, ReturnThroughTheOnboardingEndsItWithTheFinaleHintShown) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, 20s)) << logText();
    std::this_thread::sleep_for(paced(500ms));
    for (int page = 0; page < 5; ++page) ASSERT_NO_FATAL_FAILURE(key("Return"));
    ASSERT_TRUE(eventually([] { return defaults()->boolForKey("onboardingCompleted"); })) << logText();
    // On the finale: the window and the hint under the menu-bar icon both carry its line.
    ASSERT_TRUE(eventually([&] { return windowCount("Quillmoor lives up here") == 2; })) << logText();
    std::this_thread::sleep_for(paced(500ms));
    ASSERT_NO_FATAL_FAILURE(key("Return"));  // "Done"
    EXPECT_TRUE(eventually([&] { return !windowShown("Quillmoor lives up here"); }, 5s)) << logText();
}

// The same walk with the simulated Mac's keyboard, which types into the key
// window as a Mac does.
TEST_F(KeyWindowXServer, TheSimulatedKeyboardEndsTheOnboardingWithTheFinaleHintShown) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, 20s)) << logText();
    std::this_thread::sleep_for(paced(800ms));
    for (int page = 0; page < 5; ++page) ASSERT_NO_FATAL_FAILURE(simPress("return"));
    ASSERT_TRUE(eventually([] { return defaults()->boolForKey("onboardingCompleted"); })) << logText();
    ASSERT_TRUE(eventually([&] { return windowCount("Quillmoor lives up here") == 2; })) << logText();
    std::this_thread::sleep_for(paced(500ms));
    ASSERT_NO_FATAL_FAILURE(simPress("return"));
    EXPECT_TRUE(eventually([&] { return !windowShown("Quillmoor lives up here"); }, 5s)) << logText();
}

// During a cleaning lock the cover owns the X server's keyboard: the
// application's shortcuts do nothing (no quit, no cover closed while the
// lock runs, nothing deleted under the key), and Esc held under the
// server's autorepeat is one hold, which ends the lock.
TEST_F(KeyWindowXServer, TheCleaningCoverOwnsTheKeyboardAndAHeldEscEndsIt) {
    defaults()->set("cleaningLockEnabled", true);
    defaults()->set("cleaningLockSeconds", 180);
    defaults()->set("cleaningLockEscHoldSeconds", 2);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const pid_t app = PidFile::read()->pid;
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    ASSERT_NO_FATAL_FAILURE(clickMenuItem("Lock for Cleaning"));
    ASSERT_TRUE(eventually([] { return logged("cleaning lock: cover up for 180 s, Esc hold 2 s"); })) << logText();
    ASSERT_TRUE(eventually([&] { return coverHasTheKeyboard(); })) << probeText();
    for (const char* shortcut : {"ctrl+q", "ctrl+w", "ctrl+q", "ctrl+w", "ctrl+q", "ctrl+q"}) ASSERT_NO_FATAL_FAILURE(key(shortcut));
    std::this_thread::sleep_for(paced(500ms));
    ASSERT_EQ(kill(app, 0), 0) << logText();
    EXPECT_FALSE(logged("clean exit"));
    EXPECT_EQ(countContaining("cleaning lock: cover down"), 0u) << logText();
    EXPECT_TRUE(coverHasTheKeyboard()) << probeText();
    // Held well past the 2 s hold, repeating as a keyboard repeats.
    ASSERT_EQ(xdotool("keydown Escape"), 0);
    const bool ended = eventually([] { return logged("cleaning lock: cover down (escHeld)"); }, 10s);
    xdotool("keyup Escape");
    EXPECT_TRUE(ended) << logText();
    EXPECT_TRUE(eventually([&] { return !probe().window("QuillmoorCleaningCover"); })) << probeText();
    // Alive and answering.
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    EXPECT_FALSE(logged("clean exit"));
}

// A replay of the welcome guide keeps the stored analytics decision when the
// user only presses Return through it; choosing the other button changes it.
TEST_F(KeyWindowXServer, ReturnThroughAReplayKeepsTheAnalyticsDecision) {
    storeConsent(false);
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("about"));
    const int before = windowCount("Quillmoor");
    ASSERT_NO_FATAL_FAILURE(clickTarget("about-guide-button"));
    // The guide opens on its welcome page, titled with the product's name.
    ASSERT_TRUE(eventually([&] { return windowCount("Quillmoor") > before; }, 10s)) << logText();
    std::this_thread::sleep_for(paced(500ms));
    for (int page = 0; page < 5; ++page) ASSERT_NO_FATAL_FAILURE(key("Return"));
    ASSERT_TRUE(eventually([&] { return windowShown("Quillmoor lives up here"); })) << logText();
    EXPECT_EQ(consent(), std::optional<bool>(false)) << logText();
    ASSERT_NO_FATAL_FAILURE(key("Return"));  // "Done"
    EXPECT_TRUE(eventually([&] { return !windowShown("Quillmoor lives up here"); }, 5s));
    EXPECT_EQ(consent(), std::optional<bool>(false));
}

// A switch the user clicked keeps the keyboard: Space from the simulated
// keyboard toggles it, as on a Mac.
TEST_F(KeyWindowXServer, TheSimulatedKeyboardTypesIntoTheFocusedControl) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("general"));
    const auto stored = [] {
        return defaults()->objectForKey("lowBatteryDisarm") ? std::optional<bool>(defaults()->boolForKey("lowBatteryDisarm")) : std::nullopt;
    };
    ASSERT_NO_FATAL_FAILURE(clickTarget("general-battery-switch"));
    ASSERT_TRUE(eventually([&] { return stored().has_value(); })) << logText();
    const bool clicked = *stored();
    ASSERT_NO_FATAL_FAILURE(simPress("space"));
    EXPECT_TRUE(eventually([&] { return stored() == !clicked; }, 5s)) << logText();
}

// The Modules pane's introduction shows on the first visit and takes Return
// and Escape on every page, also after its live switch was clicked; no key
// reaches the pane or the sidebar beneath it.
TEST_F(KeyWindowXServer, TheModulesIntroShowsOnTheFirstVisitAndKeepsItsKeys) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("modules"));
    ASSERT_FALSE(target("modulesIntro").isEmpty()) << logText();
    EXPECT_TRUE(defaults()->boolForKey("modulesIntroSeen"));
    ASSERT_NO_FATAL_FAILURE(key("Return"));  // page 2: the live Quiet Close card
    const auto quietClose = [] { return defaults()->boolForKey("quietCloseEnabled"); };
    const bool before = quietClose();
    ASSERT_NO_FATAL_FAILURE(clickTarget("modules-intro-switch"));
    EXPECT_TRUE(eventually([&] { return quietClose() != before; }, 5s)) << logText();
    ASSERT_NO_FATAL_FAILURE(key("Return"));  // page 3
    ASSERT_NO_FATAL_FAILURE(key("Down"));    // nothing beneath moves
    ASSERT_NO_FATAL_FAILURE(key("ctrl+f"));
    std::this_thread::sleep_for(paced(300ms));
    EXPECT_EQ(defaults()->stringForKey("settingsSelectedTab"), std::optional<std::string>("modules"));
    ASSERT_FALSE(target("modulesIntro").isEmpty());
    ASSERT_NO_FATAL_FAILURE(key("Return"));  // "Done"
    EXPECT_TRUE(eventually([&] { return views().count("modulesIntro") == 0 && views().count("modules-search") == 1; }, 5s));
}

// While the introduction is up, the application's own shortcuts still act
// wherever the focus is in its window: Ctrl+W closes the window (also once
// it was reopened with the introduction still up and the focus elsewhere),
// Ctrl+Q quits.
TEST_F(KeyWindowXServer, TheModulesIntroLeavesTheApplicationsShortcutsToIt) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("modules"));
    const pid_t app = PidFile::read()->pid;
    const auto settingsShown = [&] { return probe().window("QuillmoorSettingsWindow") != nullptr; };
    const auto reopen = [&](size_t times) {
        ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        ASSERT_TRUE(eventually([&] { return countContaining("settings: window shown") >= times; })) << logText();
        ASSERT_FALSE(target("modulesIntro").isEmpty()) << "the introduction is not up again\n" << probeText();
        std::this_thread::sleep_for(paced(300ms));
    };
    ASSERT_FALSE(target("modulesIntro").isEmpty()) << logText();
    ASSERT_NO_FATAL_FAILURE(key("ctrl+w"));
    ASSERT_TRUE(eventually([&] { return !settingsShown(); })) << "Ctrl+W on the introduction left Settings open\n" << probeText();
    ASSERT_NO_FATAL_FAILURE(reopen(2));
    ASSERT_NO_FATAL_FAILURE(key("ctrl+w"));
    EXPECT_TRUE(eventually([&] { return !settingsShown(); })) << "Ctrl+W left the reopened Settings open\n" << probeText();
    ASSERT_NO_FATAL_FAILURE(reopen(3));
    ASSERT_NO_FATAL_FAILURE(key("ctrl+q"));
    EXPECT_TRUE(eventually([&] { return kill(app, 0) != 0 || logged("clean exit"); }, 15s)) << "Ctrl+Q did not quit\n" << logText();
}

TEST_F(KeyWindowXServer, EscapeEndsTheModulesIntroFromAnyPage) {
    ASSERT_NO_FATAL_FAILURE(openSettingsOn("modules"));
    ASSERT_FALSE(target("modulesIntro").isEmpty()) << logText();
    ASSERT_NO_FATAL_FAILURE(key("Return"));
    ASSERT_NO_FATAL_FAILURE(clickTarget("modules-intro-switch"));
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    EXPECT_TRUE(eventually([&] { return views().count("modulesIntro") == 0 && views().count("modules-search") == 1; }, 5s));
}

// Once the introduction has gone, the pane looks as it did before it was
// replayed: no piece of the card's border or of its backdrop stays on screen.
TEST_F(KeyWindowXServer, TheModulesIntroLeavesNothingPaintedBehind) {
    defaults()->set("modulesIntroSeen", true);
    defaults()->set("settingsSelectedTab", "modules");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    // The pointer away from the window from the start: a card under it would wear its hover plate.
    ASSERT_TRUE(parkPointer());
    ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
    const QRect window = target("QuillmoorSettingsWindow", [](const auto& shown) { return shown.count("modules-search") == 1; });
    ASSERT_FALSE(window.isEmpty());
    std::this_thread::sleep_for(paced(900ms));
    const QImage before = screen().copy(window);
    std::optional<ProbeState::Control> replay;
    eventually([&] {
        for (const auto& c : probe().controlsIn("QuillmoorSettingsWindow"))
            if (c.label == "Show the Modules intro") replay = c;
        return replay.has_value();
    });
    ASSERT_TRUE(replay) << probeText();
    click(replay->rect.center().x(), replay->rect.center().y());
    ASSERT_FALSE(target("modulesIntro").isEmpty()) << logText();
    ASSERT_TRUE(parkPointer());
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    ASSERT_FALSE(target("QuillmoorSettingsWindow", [](const auto& shown) { return shown.count("modulesIntro") == 0; }).isEmpty());
    std::this_thread::sleep_for(paced(900ms));
    const QImage after = screen().copy(window);
    int differing = 0;
    QRect where;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
        }
    EXPECT_LE(differing, 10) << differing << " pixels differ, within (" << where.x() << ", " << where.y() << ") " << where.width()
                             << "x" << where.height();
}

}  // namespace
