// A module switch turned off in Settings is saved 0.75 s after the last
// change; a quit within that time still stores it, whichever way the quit
// comes: the system's termination signal or "Quit Quillmoor" in the status
// menu. The real application on a real X server, the switch clicked as a
// user clicks it, the stored preference read back after the process ended.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"

namespace {

enum class QuitBy { terminationSignal, statusMenu };

class SwitchPendingAtQuit : public XServerTest, public ::testing::WithParamInterface<QuitBy> {
protected:
    // The "acted" count of the module page's switch, as the probe reports it.
    std::optional<ProbeState::Control> pageSwitch() {
        for (const auto& c : probe().controlsIn("QuillmoorSettingsWindow"))
            if (c.name == "module-page-switch") return c;
        return std::nullopt;
    }
};

TEST_P(SwitchPendingAtQuit, ASwitchTurnedOffJustBeforeTheQuitIsStored) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("lidCloseSoundEnabled", true);
    defaults->set("settingsSelectedTab", "modules");
    defaults->set("modulesIntroSeen", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const pid_t app = children_.back();
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("lidCloseSound", "lid-close"));
    std::optional<ProbeState::Control> before;
    ASSERT_TRUE(eventually([&] { return (before = pageSwitch()).has_value(); }, std::chrono::seconds(10))) << probeText();
    const int acted = probe().actedCount(before->actingID());

    ASSERT_NO_FATAL_FAILURE(clickTarget("module-page-switch"));
    ASSERT_TRUE(eventually([&] { return probe().actedCount(before->actingID()) > acted; }, std::chrono::seconds(5)))
        << "the switch took no click\n" << probeText();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (GetParam() == QuitBy::terminationSignal) {
        ASSERT_EQ(kill(app, SIGTERM), 0);
    } else {
        // The status item, then the menu's last row at once.
        ASSERT_EQ(xdotool("mousemove --sync 1485 12 click 1"), 0);
        ASSERT_NO_FATAL_FAILURE(clickMenuItem("Quit Quillmoor"));
    }
    int signal = 0;
    ASSERT_EQ(waitExit(app, signal), 0) << "signal " << signal << "\n" << logText();
    EXPECT_TRUE(logged("clean exit")) << logText();
    EXPECT_FALSE(defaults->boolForKey("lidCloseSoundEnabled")) << logText();
    EXPECT_TRUE(logged("settings: lidCloseSound switched off")) << logText();
}

INSTANTIATE_TEST_SUITE_P(Quits, SwitchPendingAtQuit, ::testing::Values(QuitBy::terminationSignal, QuitBy::statusMenu),
                         [](const auto& info) { return info.param == QuitBy::terminationSignal ? "BySignal" : "FromTheStatusMenu"; });

}  // namespace
