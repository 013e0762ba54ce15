// The running application follows the simulated Mac on a real X server: its
// display options change what the windows draw and how they move, and its
// windows bring the application forward as a Mac's do.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Workspace/RunningApplications.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace {

class MacSettings : public XServerTest {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        // Past the Modules intro: it would stand over the catalog.
        Preferences::Defaults::standard()->set("modulesIntroSeen", true);
    }
    // The brightest grey along the top edge of a rectangle on screen.
    int brightestOnTopEdge(const QRect& r) {
        const QImage shown = screen();
        int brightest = 0;
        for (int x = r.left() + 16; x < r.right() - 16; ++x) brightest = std::max(brightest, qGray(shown.pixel(x, r.top())));
        return brightest;
    }
    static bool frontmostIsQuillmoor() {
        const auto front = Workspace::frontmostApplication();
        return front && front->bundleIdentifier == std::string(QUILLMOOR_BUNDLE_ID);
    }
    // The ask panel's Allow button, once the panel shows (none within 10 s).
    std::optional<ProbeState::Control> askPanelAllow() {
        std::optional<ProbeState::Control> allow;
        eventually(
            [&] {
                for (const auto& c : probe().controlsIn("PermissionGuidePanel"))
                    if (c.role == "button" && c.label.find("Allow") != std::string::npos) allow = c;
                return allow.has_value();
            },
            std::chrono::seconds(10));
        return allow;
    }
    // Arm on a Wi-Fi Network's page, on a known network, in the run after
    // the first (the permission guide asks from then on).
    void openArmOnWifiPageAfterARelaunch() {
        ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home", "Office"}));
        ASSERT_TRUE(CoreWLAN::join("Home"));
        auto defaults = Preferences::Defaults::standard();
        defaults->set("armOnWifiNetwork", "Home");
        defaults->set("moduleWalkthroughSeen.armOnWifi", true);
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        quitApp(children_.back());
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
        ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("armOnWifi", "wi-fi"));
    }
};

TEST_F(MacSettings, IncreaseContrastGivesTheSearchFieldItsHighContrastOutlineWithinASecond) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    const QRect field = target("modules-search");
    ASSERT_FALSE(field.isEmpty());
    // The pointer away from the field: hovering lightens it.
    ASSERT_EQ(xdotool("mousemove --sync 5 900"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int before = brightestOnTopEdge(field);

    ASSERT_EQ(runSim("increase-contrast on"), 0);
    EXPECT_TRUE(eventually([&] { return brightestOnTopEdge(field) > before + 40; }, std::chrono::seconds(1)))
        << "outline " << before << " -> " << brightestOnTopEdge(field);

    ASSERT_EQ(runSim("increase-contrast off"), 0);
    EXPECT_TRUE(eventually([&] { return brightestOnTopEdge(field) <= before + 8; }, std::chrono::seconds(1)));
}

// The morph of a card into its page runs only while the Mac lets things
// move: with Reduce Motion on (from launch) the page cross-fades in.
class MacSettingsMorph : public MacSettings {
protected:
    // Opens Low Power While Closed's page from the searched catalog; true
    // when the morph was seen on the way.
    bool openWatchingForTheMorph() {
        // The catalog first: a page being left still shows for a moment.
        if (!eventually([&] {
                const auto shown = views();
                return shown.count("module-card-lowPowerWhileClosed") && !shown.count("module-page-switch");
            },
                        std::chrono::seconds(15)))
            return false;
        bool morphed = false;
        // A click while the search results still move is given again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QRect card = target("module-card-lowPowerWhileClosed");
            if (card.isEmpty()) return false;
            click(card.center().x(), card.center().y());
            const bool opened = eventually(
                [&] {
                    const ProbeState s = probe();
                    morphed = morphed || s.views.count("moduleMorph");
                    return s.idle && s.views.count("module-page-switch") && !s.views.count("moduleMorph");
                },
                std::chrono::seconds(5));
            if (opened) break;
        }
        return morphed;
    }
    // Back to the catalog by the page's own link.
    bool backToTheCatalog() {
        clickTarget("modules-back");
        return eventually([&] {
            const auto shown = views();
            return shown.count("modules-search") && !shown.count("module-page-switch");
        },
                          std::chrono::seconds(10));
    }
    void openSearchedCatalog() {
        Preferences::Defaults::standard()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
        ASSERT_EQ(runSim("reduce-motion on"), 0);
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
        ASSERT_NO_FATAL_FAILURE(clickTarget("modules-search"));
        ASSERT_EQ(xdotool("type --delay 30 'low power while closed'"), 0);
    }
};

TEST_F(MacSettingsMorph, ReduceMotionOpensAModulePageWithTheCrossFade) {
    ASSERT_NO_FATAL_FAILURE(openSearchedCatalog());
    EXPECT_FALSE(openWatchingForTheMorph());
    EXPECT_TRUE(probe().views.count("module-page-switch")) << probeText();
}

// Turned off while running, the next opening morphs; turned on again, a
// page that cross-fades in after a morphed return takes its clicks.
TEST_F(MacSettingsMorph, TheNextOpeningFollowsTheMotionSetting) {
    ASSERT_NO_FATAL_FAILURE(openSearchedCatalog());
    ASSERT_FALSE(openWatchingForTheMorph());
    ASSERT_EQ(runSim("reduce-motion off"), 0);
    ASSERT_TRUE(backToTheCatalog()) << probeText();
    EXPECT_TRUE(openWatchingForTheMorph()) << "the card's morph did not run once motion was allowed";
    ASSERT_TRUE(backToTheCatalog()) << probeText();

    ASSERT_EQ(runSim("reduce-motion on"), 0);
    EXPECT_FALSE(openWatchingForTheMorph());
    ASSERT_TRUE(views().count("module-page-switch")) << probeText();
    EXPECT_TRUE(backToTheCatalog()) << "the cross-faded page took no click on its link\n" << probeText();
}

// Animations step on the Mac's awake clock: the sentence tip's demo loops
// while the Mac is awake, stands still while it sleeps and goes on after
// the wake.
TEST_F(MacSettings, AnimationsStandStillWhileTheMacSleeps) {
    Preferences::Defaults::standard()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("lowPowerWhileClosed", "low power while closed"));
    std::optional<ProbeState::Control> tip;
    ASSERT_TRUE(eventually(
        [&] {
            const ProbeState s = probe();
            if (!s.idle) return false;
            for (const auto& c : s.controlsIn("QuillmoorSettingsWindow"))
                if (c.name == "InlineCoachView") tip = c;
            return tip.has_value();
        },
        std::chrono::seconds(10)))
        << probeText();
    // The pointer away from the tip: hovering changes its drawing.
    ASSERT_EQ(xdotool("mousemove --sync 5 900"), 0);
    // How many different pictures of the tip show over 2.5 s; with
    // `untilMoved`, only until a second one shows. The tip leaves by itself
    // after 12 s of awake time, and each screenshot of a slow (instrumented)
    // build eats into that: awake, the test looks no longer than it must.
    const auto looks = [&](bool untilMoved) {
        std::set<QByteArray> seen;
        for (int i = 0; i < 25; ++i) {
            const QImage shot = screen().copy(tip->rect);
            seen.insert(QByteArray(reinterpret_cast<const char*>(shot.constBits()), static_cast<int>(shot.sizeInBytes())));
            if (untilMoved && seen.size() > 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen.size();
    };
    ASSERT_GT(looks(true), 1u) << "the tip's demo does not move while the Mac is awake";

    ASSERT_EQ(runSim("sleep"), 0);
    // What was on its way to the screen lands first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(looks(false), 1u) << "the tip's demo moved while the Mac slept";

    ASSERT_EQ(runSim("wake"), 0);
    EXPECT_TRUE(eventually([&] { return looks(true) > 1; }, std::chrono::seconds(10)))
        << "the demo did not go on after the wake\n" << probeText();
}

TEST_F(MacSettings, OpeningSettingsBringsTheApplicationForward) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    // Another application in front, as the user left it.
    ASSERT_EQ(runSim("app launch Notes --bundle-id com.example.notes"), 0);
    ASSERT_EQ(runSim("app activate com.example.notes"), 0);
    ASSERT_TRUE(eventually([] { return !frontmostIsQuillmoor(); }));
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    EXPECT_TRUE(eventually([] { return frontmostIsQuillmoor(); }, std::chrono::seconds(5)));
}

// As on a Mac, a click into a window brings its application forward: with
// another application in front, the click into Settings makes Quillmoor the
// frontmost one, so the ask for Bluetooth that turning on Bluetooth Off
// While Closed raises shows (it shows only while Quillmoor is in front).
TEST_F(MacSettings, AClickIntoSettingsBringsTheApplicationForwardAndTheAskForBluetoothShows) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("moduleWalkthroughSeen.bluetoothOffWhileClosed", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    quitApp(children_.back());
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_TRUE(eventually([] { return frontmostIsQuillmoor(); })) << logText();
    ASSERT_EQ(runSim("app launch Render"), 0);
    ASSERT_TRUE(eventually([] { return !frontmostIsQuillmoor(); })) << "Render did not come to the front";

    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("bluetoothOffWhileClosed", "bluetooth"));
    EXPECT_TRUE(eventually([] { return frontmostIsQuillmoor(); }, std::chrono::seconds(5))) << "the click left Render in front";
    ASSERT_NO_FATAL_FAILURE(clickTarget("module-page-switch"));
    ASSERT_TRUE(eventually([&] { return logged("permission guide: first ask"); })) << logText();
    const auto allow = askPanelAllow();
    EXPECT_TRUE(allow) << "the ask panel did not show\n" << probeText() << logText();
    // What `quillmoor-sim status` shows in front.
    const auto [status, out] = runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim status");
    ASSERT_EQ(status, 0) << out;
    std::string front;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(", frontmost") != std::string::npos) front = line;
    EXPECT_NE(front.find("app running: Quillmoor ("), std::string::npos) << out;
}

// The first ask for Location Services shows beside Settings while Quillmoor
// is in front; its Allow raises the Mac's prompt, and the answer lets the
// module work.
TEST_F(MacSettings, TurningOnArmOnAWiFiNetworkAsksForLocationAndTheAllowedModuleArms) {
    ASSERT_NO_FATAL_FAILURE(openArmOnWifiPageAfterARelaunch());
    ASSERT_NO_FATAL_FAILURE(clickTarget("module-page-switch"));
    ASSERT_TRUE(eventually([&] { return logged("permission guide: first ask"); })) << logText();

    const auto allow = askPanelAllow();
    ASSERT_TRUE(allow) << "the ask panel did not show\n" << probeText() << logText();
    click(allow->rect.center().x(), allow->rect.center().y());
    ASSERT_TRUE(eventually([] { return CoreLocation::promptShowing(); })) << logText();
    ASSERT_EQ(runSim("prompt location allow"), 0);

    EXPECT_TRUE(eventually([&] { return logged("arm on wifi: on the chosen network"); }, std::chrono::seconds(15))) << logText();
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();
}

// The click sweep over the location ask panel: "Not Now" closes it (the
// switch turned off and on again asks again while the prompt has never been
// answered), then "Allow" raises the Mac's prompt. A closed panel fades out
// before it goes; the probe is not idle meanwhile, so the sweep asks again
// only once the old panel is gone, not for a click on the fading one.
class PermissionPanelSweep : public MacSettings {
protected:
    void sweep(bool closeCross);
};

void PermissionPanelSweep::sweep(bool closeCross) {
    ASSERT_NO_FATAL_FAILURE(openArmOnWifiPageAfterARelaunch());
    const std::string panel = "PermissionGuidePanel";
    const auto ask = [&] {
        eventually([&] {
            const ProbeState s = probe();
            return s.valid && s.idle;
        });
        for (int attempt = 0; attempt < 4 && !probe().window(panel); ++attempt) {
            clickTarget("module-page-switch");
            eventually([&] { return probe().window(panel) != nullptr; }, std::chrono::seconds(3));
        }
        EXPECT_TRUE(probe().window(panel)) << probeText() << logText();
    };
    const auto isAllow = [](const ProbeState::Control& c) { return c.label.find("Allow") != std::string::npos; };
    // The close cross has a test of its own.
    const auto isClose = [](const ProbeState::Control& c) { return c.label == "Close"; };
    auto faults = clickEveryControl(panel, ask, [&](const ProbeState::Control& c) { return isAllow(c) || (!closeCross && isClose(c)); });
    for (const auto& f : layoutFaults(panel)) faults.push_back("layout: " + f);
    const auto found = clickEveryControl(panel, ask, [&](const ProbeState::Control& c) { return !isAllow(c); });
    faults.insert(faults.end(), found.begin(), found.end());
    EXPECT_TRUE(eventually([] { return CoreLocation::promptShowing(); })) << logText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

TEST_F(PermissionPanelSweep, ThePermissionPanelActsOnEveryClick) { sweep(false); }

TEST_F(PermissionPanelSweep, ThePermissionPanelsCloseCrossActsOnAClick) { sweep(true); }

}  // namespace
