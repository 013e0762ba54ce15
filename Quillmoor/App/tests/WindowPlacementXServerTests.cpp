// On a 1024 x 600 screen every window the application opens lies within the
// screen's visible frame, below the menu bar's 24-point strip, as a Mac
// places windows: Settings (shrunk to fit), the first-run onboarding, the
// acquisition survey, and the tuning window with its spacing panel.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"

namespace {

class SmallScreenPlacement : public XServerTest {
protected:
    std::string screenSize() const override { return "1024x600x24"; }
    static inline const QRect visible{0, 24, 1024, 576};

    // Waits until the named windows show and have stopped moving, then
    // checks that every window of the application (the menu bar's own strip
    // aside) lies wholly within the visible frame.
    void expectEveryWindowWithinTheVisibleFrame(const std::vector<std::string>& names) {
        std::string last;
        const bool settled = eventually(
            [&] {
                const ProbeState s = probe();
                if (!s.valid) return false;
                for (const auto& name : names)
                    if (!s.window(name)) return false;
                std::string now;
                for (const auto& w : s.windows)
                    now += w.name + " " + std::to_string(w.frame.x()) + "," + std::to_string(w.frame.y()) + " " +
                           std::to_string(w.frame.width()) + "x" + std::to_string(w.frame.height()) + "\n";
                const bool same = now == last;
                last = now;
                if (!same) std::this_thread::sleep_for(paced(std::chrono::milliseconds(200)));
                return same;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(settled) << "windows not shown: " << joined(names) << "\n" << probeText() << logText();
        int checked = 0;
        for (const auto& w : probe().windows) {
            if (w.name == "QuillmoorMenuBarStrip") continue;
            ++checked;
            EXPECT_TRUE(visible.contains(w.frame)) << w.name << " \u201C" << w.title << "\u201D at (" << w.frame.x() << ", "
                                                   << w.frame.y() << ") " << w.frame.width() << "x" << w.frame.height();
        }
        EXPECT_GE(checked, static_cast<int>(names.size())) << probeText();
    }
};

TEST_F(SmallScreenPlacement, SettingsOpensBelowTheMenuBarShrunkToFit) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("settingsSelectedTab", "general");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
    ASSERT_NO_FATAL_FAILURE(expectEveryWindowWithinTheVisibleFrame({"QuillmoorSettingsWindow"}));
    // 612 points high by default: shrunk to the 576 the screen leaves.
    EXPECT_EQ(probe().window("QuillmoorSettingsWindow")->frame.height(), 576);
}

TEST_F(SmallScreenPlacement, TheOnboardingOpensBelowTheMenuBar) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, std::chrono::seconds(20))) << logText();
    ASSERT_NO_FATAL_FAILURE(expectEveryWindowWithinTheVisibleFrame({"OnboardingWindow"}));
}

TEST_F(SmallScreenPlacement, TheSurveyOpensBelowTheMenuBar) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    defaults->set(SurveyStore::offeredKey, false);
    // A returning user whom the survey has not yet asked.
    firstRun_ = true;
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(expectEveryWindowWithinTheVisibleFrame({"AcquisitionSurveyWindow"}));
}

TEST_F(SmallScreenPlacement, TheTuningWindowAndItsPanelOpenWithinTheScreen) {
    setenv("QUILLMOOR_TUNE", "1", 1);
    launch();
    unsetenv("QUILLMOOR_TUNE");
    ASSERT_NO_FATAL_FAILURE(expectEveryWindowWithinTheVisibleFrame({"OnboardingTuneWindow"}));
}

}  // namespace
