// Sleep When Idle's walkthrough pictures as cell levels: the hourglass's
// sand at rest, running and run out, the working dots and the moon. The
// still frames go to <build>/screenshots (docs/screenshots holds a copy).

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleArt.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

using namespace SleepWhenIdleArt;
using SolidScene::Canvas;

namespace {

// The hourglass's sprite cell (column, row) on the canvas: left column 77, bottom row 53.
float glassAt(const Canvas& c, int col, int row) { return c.at(77 + col, 24 + row); }

// Counts cells at or above a level, so the brighter surface row counts as sand together with the
// level 6 cells below it.
int sandCells(const Canvas& c, int firstRow, int lastRow, float atLeast) {
    int n = 0;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 3; col <= 17; ++col) n += glassAt(c, col, row) >= atLeast;
    return n;
}

// Counts exact matches, unlike the sand count, so that brighter cells on the row are not taken for
// glow.
int countOnRow(const Canvas& c, int row, int x0, int x1, float level) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += c.at(x, row) == level;
    return n;
}

void save(const std::vector<std::uint32_t>& frame, const std::string& name) {
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, name));
}

}  // namespace

// Without a time the painters give their resting frame. Canvas row 54 lies directly under the
// hourglass, whose bottom row is 53, and a glow of half-width 27 covers 2 x 27 = 54 of its cells.
TEST(SleepWhenIdleArt, TheStillFramesShowAFullTopBulb) {
    for (const Canvas& c : {workingCanvas(std::nullopt), sleepingCanvas(std::nullopt)}) {
        EXPECT_EQ(sandCells(c, 0, 15, 6), 50) << "rows 6 to 15 of the top bulb";
        EXPECT_EQ(sandCells(c, 3, 5, 6), 0);
        EXPECT_EQ(glassAt(c, 10, 6), 7) << "the surface is a level brighter";
        EXPECT_EQ(glassAt(c, 10, 7), 6);
        EXPECT_EQ(sandCells(c, 16, 29, 6), 0) << "no stream, no pile";
        EXPECT_EQ(countOnRow(c, 54, 8, 69, 2), 54) << "glow half-width 27";
        EXPECT_EQ(glassAt(c, 0, 0), 0);
        EXPECT_EQ(glassAt(c, 1, 0), 5) << "the cap";
        EXPECT_EQ(glassAt(c, 4, 3), 4) << "the glass's left edge near the top";
    }
    EXPECT_EQ(workingCanvas(std::nullopt).at(38, 23), 6) << "the middle dot lit";
    EXPECT_EQ(sleepingCanvas(std::nullopt).at(38, 23), 0) << "no badge";
}

TEST(SleepWhenIdleArt, WhileNothingWorksTheSandRunsAndJumpsBackWhenWorkReturns) {
    // The progress climbs to 0.3375 at 5.25 s and then falls by 0.1125 per tenth of a second, so
    // 5.35 s is back at the value of 3.8 s. The jump back is therefore a short slide and not a
    // single step.
    const std::vector<std::pair<double, double>> progress{{1.0, 0}, {3.8, 0.225}, {5.25, 0.3375}, {5.35, 0.225},
                                                          {5.45, 0.1125}, {6.0, 0}};
    for (const auto& [t, expected] : progress) EXPECT_NEAR(hourglassResetProgress(t), expected, 1e-9) << t;
    EXPECT_EQ(hourglassResetProgress(std::nullopt), 0);

    // At 3.8 s the progress is 0.225, and 0.225 x 50 = 11.25, so 11 whole cells have left the top
    // bulb and 39 remain. The lower half then holds those 11 plus 8 cells of stream.
    const Canvas running = workingCanvas(3.8);
    EXPECT_EQ(sandCells(running, 0, 15, 6), 39) << "11 of 50 cells moved";
    EXPECT_GE(glassAt(running, 10, 16), 6) << "the stream";
    EXPECT_EQ(sandCells(running, 16, 29, 6), 11 + 8) << "the pile and the stream above it";
    for (int x = 32; x <= 45; ++x) EXPECT_NE(running.at(x, 23), 6) << "no dot lit while nothing works";
}

// The times lie on both sides of the moon's entry: 5.45 s is just before 5.5 s, and 7.0 s is well
// after it.
TEST(SleepWhenIdleArt, TheHourglassRunsOutFadesAndTheMoonDropsIn) {
    const Canvas out = sleepingCanvas(5.45);
    EXPECT_EQ(glassAt(out, 10, 26), 3) << "faded to the lowest level";
    EXPECT_EQ(glassAt(out, 10, 10), 0) << "the top bulb is empty";
    EXPECT_EQ(glassAt(out, 10, 14), 0) << "nor is the neck: no stream once all has run";
    // This window also contains the rim and star cells checked at 7.0 s below, so it would catch a
    // moon that came in early.
    for (int y = 10; y <= 36; ++y)
        for (int x = 25; x <= 55; ++x) EXPECT_LT(out.at(x, y), 5) << "no moon before 5.5 s";
    // At 5.45 s the painted scene equals the canvas without any fade; at 8.5 s it must differ from
    // it.
    EXPECT_EQ(paintSleepingScene(5.45), SolidScene::pixels(0, out));
    EXPECT_NE(paintSleepingScene(8.5), SolidScene::pixels(0, sleepingCanvas(8.5))) << "the loop fades out";

    const Canvas night = sleepingCanvas(7.0);
    EXPECT_EQ(night.at(29, 23), 6) << "the moon's lit rim";
    EXPECT_EQ(night.at(50, 16), 4) << "the star";
    // Half-width 5 gives 2 x 5 = 10 cells, counted on the same row as the 54 of the resting frame.
    EXPECT_EQ(countOnRow(night, 54, 8, 69, 2), 10) << "the glow dims to half-width 5";

    save(paintWorkingScene(std::nullopt), "sleep-when-idle-walkthrough-1.png");
    // Taken at 7.0 s because the resting frame shows a full hourglass and no moon.
    save(paintSleepingScene(7.0), "sleep-when-idle-walkthrough-2.png");
}
