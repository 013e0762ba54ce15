// The Accessibility guide's tile dragged with the pointer, across the X
// server, onto the Accessibility list of the simulated System Settings'
// window (its viewer, another process): the drop lands in the list, the
// trace shows it and the guide ticks its first step; a drop the list refuses
// ticks nothing.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/SystemSettings/SystemSettings.h"

namespace {

class PermissionDragXServer : public XServerTest {
protected:
    // Caps Lock Arming turned on without Accessibility: System Settings opens
    // at the Accessibility list, in its window, with the guide beside it.
    void openAccessibilityGuide() {
        ASSERT_EQ(runSim("settings viewer on"), 0);
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        ASSERT_NO_FATAL_FAILURE(waitUntilTheLaunchReadTheSwitches());
        Preferences::Defaults::standard()->set("capsLockArmingEnabled", true);
        ASSERT_TRUE(eventually([] { return logged("permission guide opened"); }, std::chrono::seconds(10))) << logText();
        ASSERT_TRUE(eventually([&] { return runCommand(xdotool_ + " search --onlyvisible --name '^System Settings$'").first == 0; },
                               std::chrono::seconds(15)))
            << "the System Settings window did not show";
    }
    // Where the list takes a drop: the dashed area below the (empty) list,
    // 204 points in from the window's left edge, 116 to 188 points down.
    static QPoint listDropPoint() {
        const auto shown = SystemSettings::shown();
        if (!shown) return {};
        return QPoint(int(shown->bounds.x + 204 + (shown->bounds.width - 228) / 2), int(shown->bounds.y + 152));
    }
    // Press on the tile, move in steps over to the list, a last move inside
    // it, release: as a hand does.
    void dragTileOntoList() {
        const QRect tile = target("permission-drag-tile");
        ASSERT_FALSE(tile.isEmpty());
        const QPoint from = tile.center();
        const QPoint to = listDropPoint();
        ASSERT_FALSE(to.isNull());
        ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(from.x()) + " " + std::to_string(from.y()) + " mousedown 1"), 0);
        const int steps = 24;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
        xdotool("mousemove --sync " + std::to_string(to.x() + 3) + " " + std::to_string(to.y() + 2));
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
        ASSERT_EQ(xdotool("mouseup 1"), 0);
    }
    static std::string trace() { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim trace").second; }
    static bool listed() {
        for (const auto& app : SystemSettings::accessibilityList())
            if (app.bundleIdentifier == QUILLMOOR_BUNDLE_ID && app.enabled) return true;
        return false;
    }
    bool firstStepTicked() const { return probe().views.count("permission-step-1-check") > 0; }
};

TEST_F(PermissionDragXServer, TheTileDroppedOnTheAccessibilityListLandsAndTicksTheFirstStep) {
    ASSERT_NO_FATAL_FAILURE(openAccessibilityGuide());
    EXPECT_FALSE(firstStepTicked());
    ASSERT_NO_FATAL_FAILURE(dragTileOntoList());
    EXPECT_TRUE(eventually(listed, std::chrono::seconds(10))) << trace();
    EXPECT_NE(trace().find("drop onto Accessibility"), std::string::npos) << trace();
    // Ticked by the landed drop, then by the grant it gave ("All set").
    EXPECT_TRUE(eventually([&] { return firstStepTicked(); }, std::chrono::seconds(10))) << probeText();
    EXPECT_TRUE(eventually([] { return logged("permission guide: granted"); }, std::chrono::seconds(10))) << logText();
}

TEST_F(PermissionDragXServer, ADropTheListRefusesTicksNothing) {
    ASSERT_NO_FATAL_FAILURE(openAccessibilityGuide());
    ASSERT_EQ(runSim("fail systemSettings.drop"), 0);
    ASSERT_NO_FATAL_FAILURE(dragTileOntoList());
    ASSERT_TRUE(eventually([] { return trace().find("drop onto Accessibility") != std::string::npos; }, std::chrono::seconds(10)))
        << "the drop never reached the list\n"
        << trace();
    EXPECT_NE(trace().find("refused"), std::string::npos) << trace();
    // The guide stays, its first step open, after the drag's end has long passed.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(1500)));
    EXPECT_FALSE(listed());
    EXPECT_TRUE(probe().window("PermissionGuidePanel")) << probeText();
    EXPECT_TRUE(probe().views.count("permission-drag-tile")) << probeText();
    EXPECT_FALSE(firstStepTicked()) << probeText();
}

}  // namespace
