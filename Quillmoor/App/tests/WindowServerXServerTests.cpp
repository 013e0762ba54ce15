// The window server's part of a Mac on an X server without a window manager:
// a sheet ends with its own close path and goes with its window; a floating
// panel (the permission guide) stays above System Settings' window, whose
// opening frame lies inside the screen; nothing goes over the menu bar.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/WindowServer/WindowOrder.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* sheetWindow = "ModuleWalkthroughSheet";

class WindowServerXServer : public XServerTest {
protected:
    void key(const std::string& name) {
        ASSERT_EQ(xdotool("key " + name), 0);
        std::this_thread::sleep_for(paced(300ms));
    }
    bool shown(const std::string& window) const { return probe().window(window) != nullptr; }
    // The window's frame once it shows and has stopped moving.
    QRect settledFrame(const std::string& name) {
        QRect frame;
        const bool still = eventually(
            [&] {
                const ProbeState s = probe();
                const auto* w = s.window(name);
                if (!w || w->frame.isEmpty()) return false;
                const bool same = w->frame == frame;
                frame = w->frame;
                if (!same) std::this_thread::sleep_for(paced(150ms));
                return same;
            },
            15s);
        EXPECT_TRUE(still) << name << " not on screen\n" << probeText();
        return frame;
    }
    // Sends the window the window manager's close request, as a title bar's
    // close button does.
    int closeByWindowManager(const std::string& title) {
        const auto [found, id] = runCommand(xdotool_ + " search --onlyvisible --name '^" + title + "$' | head -1");
        if (found != 0 || id.empty()) return -1;
        const std::string script = R"(
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
class Msg(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 8)]
m = Msg(33, 0, 1, d, w, x.XInternAtom(d, b'WM_PROTOCOLS', 0), 32)
m.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, w, 0, 0, ctypes.byref(m))
x.XFlush(d)
)";
        const auto file = root_ / "close-window.py";
        std::ofstream(file) << script;
        return runCommand("python3 " + file.string() + " " + id.substr(0, id.find('\n'))).first;
    }

    // A returning user past the intro, the tip and the walkthroughs, Settings
    // on Low Power While Closed's page with its walkthrough replayed over it.
    void openTheSheet() {
        defaults()->set("modulesIntroSeen", true);
        defaults()->set(InlineCoach::seenKey, true);
        for (const auto& m : ModuleCatalog::shared().modules) defaults()->set("moduleWalkthroughSeen." + m.id, true);
        defaults()->set("settingsSelectedTab", "modules");
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_NO_FATAL_FAILURE(showTheSheet());
    }
    void showTheSheet() {
        showSettings();
        ASSERT_EQ(searchModules("low power while closed"), "");
        ASSERT_NO_FATAL_FAILURE(clickTarget("module-card-lowPowerWhileClosed", firstCard("module-card-lowPowerWhileClosed")));
        ASSERT_TRUE(eventually([&] { return views().count("module-page-switch") == 1; }, 10s)) << probeText();
        ASSERT_NO_FATAL_FAILURE(replayTheWalkthrough());
    }
    // On the module's page: its walkthrough replayed.
    void replayTheWalkthrough() {
        std::optional<ProbeState::Control> replay;
        ASSERT_TRUE(eventually([&] {
            for (const auto& c : probe().controlsIn(settingsWindow))
                if (c.label == "Show Walkthrough") replay = c;
            return replay.has_value();
        })) << probeText();
        click(replay->rect.center().x(), replay->rect.center().y());
        // Shown and key, as a sheet takes the keys once it is up.
        ASSERT_TRUE(eventually(
            [&] {
                const ProbeState s = probe();
                const auto* key = s.keyWindow();
                return s.window(sheetWindow) && key && key->name == sheetWindow && s.idle;
            },
            paced(10s)))
            << "no walkthrough sheet took the keys\n" << probeText();
    }
    // A click on the page's switch turns the module on: nothing lies over Settings.
    std::string theSwitchTakesAClick() {
        const bool before = defaults()->boolForKey("lowPowerWhileClosedEnabled");
        const QRect r = target("module-page-switch");
        if (r.isEmpty()) return "no switch\n" + probeText();
        click(r.center().x(), r.center().y());
        return eventually([&] { return defaults()->boolForKey("lowPowerWhileClosedEnabled") != before; }, 5s)
                   ? std::string()
                   : "the switch took no click\n" + probeText();
    }
};

TEST_F(WindowServerXServer, ControlWOnTheSheetEndsItAndSettingsTakesClicksAgain) {
    ASSERT_NO_FATAL_FAILURE(openTheSheet());
    ASSERT_NO_FATAL_FAILURE(key("ctrl+w"));
    ASSERT_TRUE(eventually([&] { return !shown(sheetWindow); })) << "Control-W left the sheet open\n" << probeText();
    EXPECT_TRUE(shown(settingsWindow));
    EXPECT_EQ(theSwitchTakesAClick(), "");
}

TEST_F(WindowServerXServer, SettingsClosedUnderTheSheetTakesTheSheetWithIt) {
    ASSERT_NO_FATAL_FAILURE(openTheSheet());
    const ProbeState shownNow = probe();
    const auto* settings = shownNow.window(settingsWindow);
    ASSERT_TRUE(settings);
    ASSERT_EQ(closeByWindowManager(settings->title), 0);
    ASSERT_TRUE(eventually([&] { return !shown(settingsWindow); })) << "Settings did not close\n" << probeText();
    EXPECT_TRUE(eventually([&] { return !shown(sheetWindow); })) << "the sheet stayed alone\n" << probeText();
    // Settings opened again has nothing over it.
    showSettings();
    EXPECT_FALSE(shown(sheetWindow));
    EXPECT_EQ(theSwitchTakesAClick(), "");
}

// Closed as a user closes it (its frame's close button, Control-W), Settings
// is hidden rather than destroyed: opened again it is the same X window, and
// it still works.
TEST_F(WindowServerXServer, SettingsClosedByAUserOpensAgainAsTheSameWindow) {
    defaults()->set("modulesIntroSeen", true);
    defaults()->set(InlineCoach::seenKey, true);
    defaults()->set("settingsSelectedTab", "modules");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    showSettings();
    const std::string title = settingsTitle();
    ASSERT_FALSE(title.empty()) << probeText();
    const std::string search = xdotool_ + " search --onlyvisible --name '^" + title + "$' | head -1";
    const auto [found, before] = runCommand(search);
    ASSERT_EQ(found, 0);
    ASSERT_FALSE(before.empty());
    for (const std::string way : {"the frame's close button", "Control-W"}) {
        SCOPED_TRACE(way);
        if (way == "Control-W") {
            ASSERT_NO_FATAL_FAILURE(key("ctrl+w"));
        } else {
            ASSERT_EQ(closeByWindowManager(title), 0);
        }
        ASSERT_TRUE(eventually([&] { return !shown(settingsWindow); })) << "Settings did not close\n" << probeText();
        showSettings();
        ASSERT_TRUE(shown(settingsWindow)) << probeText();
        EXPECT_EQ(runCommand(search).second, before) << "the window was made anew";
        EXPECT_EQ(searchModules("low power while closed"), "");
    }
}

// The onboarding dragged by its background far up: it stops with its top
// at the menu bar's bottom edge, and moves freely elsewhere.
TEST_F(WindowServerXServer, TheOnboardingIsHeldBelowTheMenuBarWhenDraggedUp) {
    firstRun_ = true;
    launch();
    const QRect before = settledFrame("OnboardingWindow");
    ASSERT_FALSE(before.isEmpty());
    const QPoint at(before.left() + 10, before.center().y());
    const auto xy = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    ASSERT_EQ(xdotool("mousemove --sync " + xy(at) + " mousedown 1 sleep 0.2 mousemove " + xy(at - QPoint(-20, 200)) +
                      " sleep 0.1 mousemove " + xy(at - QPoint(-40, before.top() + 300)) + " sleep 0.2 mouseup 1"),
              0);
    const QRect after = settledFrame("OnboardingWindow");
    EXPECT_EQ(after.top(), WindowServer::menuBarHeight) << probeText();
    EXPECT_EQ(after.left(), before.left() + 40) << "the sideways part of the drag was lost";
}

// With a Dock along the bottom (the work area 70 points short), Settings at
// the top of the visible frame and short: the sheet centred on it would
// start over the menu bar; it lies wholly in the visible frame.
TEST_F(WindowServerXServer, TheSheetLiesBelowTheMenuBarOverASettingsWindowUnderADock) {
    ASSERT_EQ(runCommand("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 1512, 912'").first, 0);
    ASSERT_NO_FATAL_FAILURE(openTheSheet());
    key("ctrl+w");
    ASSERT_TRUE(eventually([&] { return !shown(sheetWindow); }));
    // Settings moved up to the menu bar and made as short as it goes.
    ASSERT_TRUE(eventually([&] { return shown(settingsWindow); })) << probeText();
    const auto [found, id] = runCommand(xdotool_ + " search --onlyvisible --name '^" + probe().window(settingsWindow)->title + "$' | head -1");
    ASSERT_EQ(found, 0);
    const std::string wid = id.substr(0, id.find('\n'));
    xdotool("windowsize " + wid + " 820 300");
    xdotool("windowmove " + wid + " 200 24");
    std::this_thread::sleep_for(paced(500ms));
    const QRect settings = settledFrame(settingsWindow);
    ASSERT_LT(settings.height(), 540) << "Settings is as tall as the sheet: the case is not shown";
    ASSERT_NO_FATAL_FAILURE(replayTheWalkthrough());
    const QRect sheet = settledFrame(sheetWindow);
    const QRect visible(0, 24, 1512, 912 - 24);
    EXPECT_TRUE(visible.contains(sheet)) << "the sheet at (" << sheet.x() << ", " << sheet.y() << ") " << sheet.width() << "x"
                                         << sheet.height();
    // Centred across its window still.
    EXPECT_LE(std::abs(sheet.center().x() - settings.center().x()), 1);
}

// The Accessibility guide over the simulated System Settings' window (its
// viewer, another process), on a screen too low for the guide to go below
// the window, and with the window moved low on a large one: the guide stays
// above it after System Settings comes to the front again, and its tile is
// dragged onto the list, where it lands.
struct GuideCase {
    const char* name;
    const char* screen;
    std::optional<QPoint> movedTo;
};

class GuideAboveSystemSettings : public XServerTest, public ::testing::WithParamInterface<GuideCase> {
protected:
    std::string screenSize() const override { return GetParam().screen; }
    static std::string trace() { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim trace").second; }
    static bool listed() {
        for (const auto& app : SystemSettings::accessibilityList())
            if (app.bundleIdentifier == QUILLMOOR_BUNDLE_ID && app.enabled) return true;
        return false;
    }
};

TEST_P(GuideAboveSystemSettings, TheGuideStaysAboveItAndItsTileLands) {
    ASSERT_EQ(runSim("settings viewer on"), 0);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(waitUntilTheLaunchReadTheSwitches());
    Preferences::Defaults::standard()->set("capsLockArmingEnabled", true);
    ASSERT_TRUE(eventually([] { return logged("permission guide opened"); }, 15s)) << logText();
    ASSERT_TRUE(eventually([&] { return runCommand(xdotool_ + " search --onlyvisible --name '^System Settings$'").first == 0; }, 15s))
        << "the System Settings window did not show";
    if (const auto to = GetParam().movedTo) {
        ASSERT_EQ(runSim("settings move " + std::to_string(to->x()) + " " + std::to_string(to->y())), 0);
    }
    std::this_thread::sleep_for(paced(600ms));
    // System Settings to the front again, as a click in the Dock does.
    ASSERT_EQ(runSim("settings front"), 0);
    std::this_thread::sleep_for(paced(600ms));
    const auto shownSettings = SystemSettings::shown();
    ASSERT_TRUE(shownSettings);
    const QRect settings(int(shownSettings->bounds.x), int(shownSettings->bounds.y), int(shownSettings->bounds.width),
                         int(shownSettings->bounds.height));
    const QRect tile = target("permission-drag-tile");
    ASSERT_FALSE(tile.isEmpty());
    // The drop point: the dashed area below the (empty) list.
    const QPoint to(settings.x() + 204 + (settings.width() - 228) / 2, settings.y() + 152);
    const QPoint from = tile.center();
    ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(from.x()) + " " + std::to_string(from.y()) + " mousedown 1"), 0);
    for (int i = 1; i <= 24; ++i) {
        const QPoint at = from + (to - from) * i / 24;
        xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(paced(300ms));
    xdotool("mousemove --sync " + std::to_string(to.x() + 3) + " " + std::to_string(to.y() + 2));
    std::this_thread::sleep_for(paced(300ms));
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    EXPECT_TRUE(eventually(listed, 10s)) << "the tile did not land, dragged from (" << from.x() << ", " << from.y() << ") to (" << to.x()
                                         << ", " << to.y() << ")\n"
                                         << probeText() << trace();
    EXPECT_TRUE(eventually([] { return logged("permission guide: granted"); }, 10s)) << logText();
}

INSTANTIATE_TEST_SUITE_P(Screens, GuideAboveSystemSettings,
                         ::testing::Values(GuideCase{"OnA1280x720Screen", "1280x720x24", std::nullopt},
                                           GuideCase{"MovedLowOnA1512x982Screen", "1512x982x24", QPoint(380, 400)}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a 1024 x 600 screen System Settings' window opens wholly inside the
// visible frame, on the screen and in the window list the guide reads.
class SmallScreenSystemSettings : public XServerTest {
protected:
    std::string screenSize() const override { return "1024x600x24"; }
};

TEST_F(SmallScreenSystemSettings, SystemSettingsOpensInsideTheVisibleFrame) {
    ASSERT_EQ(runSim("settings viewer on"), 0);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(waitUntilTheLaunchReadTheSwitches());
    // Opened by Quillmoor: Caps Lock Arming turned on without Accessibility.
    Preferences::Defaults::standard()->set("capsLockArmingEnabled", true);
    const QRect visible(0, 24, 1024, 576);
    std::string where;
    EXPECT_TRUE(eventually(
        [&] {
            const auto [status, geometry] = runCommand(xdotool_ + " search --onlyvisible --name '^System Settings$' getwindowgeometry --shell");
            if (status != 0) return false;
            const std::string& out = geometry;
            const auto field = [&](const std::string& name) {
                const auto at = out.find(name + "=");
                return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 1);
            };
            const QRect onScreen(field("X"), field("Y"), field("WIDTH"), field("HEIGHT"));
            const auto listed = SystemSettings::shown();
            if (!listed) return false;
            const QRect inList(int(listed->bounds.x), int(listed->bounds.y), int(listed->bounds.width), int(listed->bounds.height));
            where = "on screen (" + std::to_string(onScreen.x()) + ", " + std::to_string(onScreen.y()) + ") " +
                    std::to_string(onScreen.width()) + "x" + std::to_string(onScreen.height()) + ", listed (" +
                    std::to_string(inList.x()) + ", " + std::to_string(inList.y()) + ") " + std::to_string(inList.width()) + "x" +
                    std::to_string(inList.height());
            return visible.contains(onScreen) && onScreen == inList;
        },
        15s))
        << where;
}

}  // namespace
