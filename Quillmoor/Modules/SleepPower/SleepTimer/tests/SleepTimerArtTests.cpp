// The Sleep Timer's walkthrough pictures: what the still frames show, the
// loop's fade in and out, and the moments of the fade scene. The still
// frames are also written to <build>/screenshots.

#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerArt.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace SleepTimerArt;

int levelAt(const SolidScene::Canvas& c, int x, int y) { return SolidScene::levels(0, c)[size_t(y) * 108 + size_t(x)]; }

int brightest(const std::vector<std::uint32_t>& pixels) {
    int lit = 0;
    for (auto p : pixels) lit += p != 0;
    return lit;
}

TEST(SleepTimerArt, TheLoopFadesInAndOut) {
    struct Case {
        std::optional<double> time;
        double length;
        int dim;
    };
    const std::vector<Case> cases = {{0.1, menuLoop, 6}, {0.3, menuLoop, 0}, {3.0, menuLoop, 0}, {6.6, menuLoop, 2},
                                     {std::nullopt, menuLoop, 0}, {7.1, menuLoop, 6}, {0.1, fadeLoop, 6}, {7.45, fadeLoop, 8}};
    for (const auto& c : cases) EXPECT_EQ(loopDim(c.time, c.length), c.dim) << (c.time ? *c.time : -1);
}

TEST(SleepTimerArt, TheMenuStillFramePointsAtTheCheckedTimerRow) {
    const auto still = menuScene(std::nullopt);
    // The pointer's tip at (78, 28), its white inside below it and its
    // outline at level 0, darker than the lit display and menu around it.
    EXPECT_EQ(levelAt(still, 79, 30), 8);
    for (auto [x, y] : {std::pair{78, 28}, {78, 30}, {80, 30}, {83, 33}, {81, 34}, {82, 36}})
        EXPECT_EQ(levelAt(still, x, y), 0) << "outline cell " << x << "," << y;
    EXPECT_GE(levelAt(still, 79, 28), 1) << "beside the tip: the menu row under the pointer";
    EXPECT_GE(levelAt(still, 84, 34), 1) << "beside the outline";
    // Early in the loop the pointer is still up at (72, 14) and no row is highlighted.
    const auto early = menuScene(0.2);
    EXPECT_EQ(levelAt(early, 73, 16), 8);
    EXPECT_NE(SolidScene::levels(0, early), SolidScene::levels(0, still));
}

TEST(SleepTimerArt, TheFadeSceneDimsTheDisplayAndBringsTheMoon) {
    const auto still = fadeScene(std::nullopt);
    EXPECT_EQ(levelAt(still, 48, 11), 0) << "no moon in the still frame";
    EXPECT_EQ(levelAt(still, 50, 39), 6) << "two lit bars at full brightness";
    EXPECT_EQ(levelAt(still, 58, 43), 2) << "an unlit bar";
    const auto dimming = fadeScene(3.85);
    EXPECT_EQ(levelAt(dimming, 46, 43), 2) << "no bar lit from 3 s";
    EXPECT_EQ(levelAt(dimming, 37, 39), 4) << "the speaker at two thirds";
    const auto night = fadeScene(5.2);
    EXPECT_EQ(levelAt(night, 48, 11), 5) << "the moon in its place";
    EXPECT_EQ(levelAt(night, 58, 8), 0) << "the crescent's cut";
    EXPECT_EQ(levelAt(night, 40, 40), 0) << "the display is dark";
    EXPECT_LT(brightest(paintFadeScene(0.1)), brightest(paintFadeScene(std::nullopt)) + 1);
}

TEST(SleepTimerArt, StillFramesAreWrittenAsScreenshots) {
    struct Shot {
        const char* file;
        std::vector<std::uint32_t> pixels;
    };
    for (const auto& shot : {Shot{"sleep-timer-menu.png", paintMenuScene(std::nullopt)}, Shot{"sleep-timer-fade.png", paintFadeScene(3.0)}}) {
        ASSERT_EQ(shot.pixels.size(), 108u * 72u);
        EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(shot.pixels, shot.file));
    }
}

}  // namespace
