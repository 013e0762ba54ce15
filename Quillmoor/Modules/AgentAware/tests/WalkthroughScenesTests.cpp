// The walkthrough pictures of Agent Screen, Finish Work and Finish Jobs and
// the job badge and moon they share: the still frames and the moments of
// their loops that show each step, read as cell levels. The still frames go
// to <build>/screenshots (docs/screenshots holds a copy).

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>

#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenScenes.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsScenes.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkScenes.h"
#include "Quillmoor/Modules/AgentAware/HandOffScene.h"
#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

using SolidScene::Canvas;

namespace {

float at(const Canvas& c, int x, int y) { return c.at(x, y); }

// How many cells of column range [x0, x1] on `row` are at `level`.
int countOnRow(const Canvas& c, int row, int x0, int x1, float level) {
    int n = 0;
    // Both ends of the range are counted, and a cell counts only when its level is exactly equal,
    // so a blended or glowing cell close to the level is left out.
    for (int x = x0; x <= x1; ++x) n += at(c, x, row) == level;
    return n;
}

// Looks through a rectangle with all four edges included and stops at the first exact match. It
// suits shapes that move or drift, where pinning one cell would tie the test to their exact
// position.
bool anyAt(const Canvas& c, int x0, int y0, int x1, int y1, float level) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (at(c, x, y) == level) return true;
    return false;
}

// A failed write is reported with EXPECT, so the caller's loop still goes on to the remaining
// pictures.
void save(const std::vector<std::uint32_t>& frame, const std::string& name) {
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, name));
}


}  // namespace

TEST(JobArt, TheBadgeShowsPipsOrACheckAndStaysInsideTheCanvas) {
    Canvas working(108, 72);
    JobArt::drawCheckBadge(working, 10, 10, false, 1);
    EXPECT_EQ(at(working, 10, 10), 0) << "corners are left as they are";
    EXPECT_EQ(at(working, 11, 10), 4);
    EXPECT_EQ(at(working, 10, 11), 3);
    // Pips sit five rows below the badge's top, and pip i starts at x + 3 + 3i. With x = 10, pip 1
    // starts at column 16, between the dim ones at 13 and 19.
    EXPECT_EQ(countOnRow(working, 15, 10, 23, 6), 2) << "the lit pip is two cells";
    EXPECT_EQ(at(working, 16, 15), 6);
    EXPECT_EQ(at(working, 13, 15), 2);
    EXPECT_EQ(at(working, 19, 15), 2);

    Canvas none(108, 72);
    // An index of -1 lights no pip, so all three are dim: three pips of two cells make the 6
    // counted below.
    JobArt::drawCheckBadge(none, 10, 10, false, -1);
    EXPECT_EQ(countOnRow(none, 15, 10, 23, 6), 0);
    EXPECT_EQ(countOnRow(none, 15, 10, 23, 2), 6);

    Canvas done(108, 72);
    JobArt::drawCheckBadge(done, 10, 10, true, 0);
    EXPECT_EQ(at(done, 20, 12), 7) << "the check's top cell";
    EXPECT_EQ(at(done, 16, 16), 7);
    EXPECT_FALSE(anyAt(done, 10, 15, 23, 15, 6)) << "no pips";

    Canvas edge(108, 72);
    // Part of this badge lies past the right edge: the check's top cell, at x + 10, would fall on
    // column 110 while the last column is 107. The cells that do fit must still be drawn.
    JobArt::drawCheckBadge(edge, 100, 66, true, 0);
    EXPECT_EQ(at(edge, 107, 67), 3);
    EXPECT_EQ(edge.cells.size(), 108u * 72u);
}

TEST(JobArt, TheMoonIsACrescentWithALitLeftRimAndAStar) {
    Canvas c(108, 72);
    JobArt::drawCrescentMoon(c, 52, 26);
    EXPECT_EQ(at(c, 46, 29), 5) << "the body, left of the cut";
    EXPECT_EQ(at(c, 44, 25), 6) << "the left rim";
    EXPECT_EQ(at(c, 52, 33), 5) << "the rim right of the centre is not lit";
    // A fresh canvas reads 0, as the badge's corner shows, so a level below 0 means the cut leaves
    // its own mark and is not just a place the moon skipped.
    EXPECT_LT(at(c, 56, 22), 0) << "cut out";
    EXPECT_EQ(at(c, 65, 19), 4);
    EXPECT_EQ(at(c, 64, 19), 3);
    EXPECT_EQ(at(c, 65, 18), 3);
    EXPECT_EQ(at(c, 62, 29), 4);
}

TEST(AgentScreenScenes, StillFramesAndTheMomentsOfEachLoop) {
    // In the scene functions nullopt asks for the still frame, while a number asks for that moment
    // of the loop.
    const Canvas dark = agentScreenDarkCanvas(std::nullopt);
    // Cells on the rings of radius 3, 6 and 9 around the pointer's tip.
    EXPECT_EQ(at(dark, 70, 27), 4);
    EXPECT_EQ(at(dark, 70, 24), 3);
    // The tip is at (70, 30). This cell is 8 columns right and 4 rows up, a distance of √80 ≈ 8.9,
    // which lands on the ring of radius 9. The two cells before it lie straight above the tip, 3
    // and 6 rows away.
    EXPECT_EQ(at(dark, 78, 26), 2);
    // The range is 78 columns wide, ten more than the strip, so a strip that is too wide fails as
    // well as one too narrow.
    EXPECT_EQ(countOnRow(dark, 57, 15, 92, 2), 68) << "a light strip of half-width 34";
    EXPECT_EQ(at(dark, 70, 30), 0) << "the pointer's outline";
    EXPECT_EQ(at(dark, 71, 32), 8);
    EXPECT_EQ(at(dark, 40, 40), 0) << "the display is black";
    // Early in a click there are no rings.
    EXPECT_EQ(at(agentScreenDarkCanvas(0.1), 70, 27), 1);

    const Canvas lock = agentScreenLockCanvas(std::nullopt);
    EXPECT_EQ(at(lock, 52, 26), 5) << "the shackle is closed";
    EXPECT_EQ(at(lock, 51, 29), 5);
    EXPECT_NE(at(lock, 47, 30), 4) << "the body's corner is left out";
    EXPECT_EQ(at(lock, 53, 35), 1) << "the keyhole";
    // Reads the same cell that is 1 without the glow in the opening frame below, so the two checks
    // together show the glow being added.
    EXPECT_GT(at(lock, 54, 28), 1.5f) << "the glow at full strength";
    const Canvas opening = agentScreenLockCanvas(0.5);
    EXPECT_EQ(at(opening, 52, 23), 5) << "three rows up before it snaps";
    EXPECT_EQ(at(opening, 54, 28), 1) << "no glow yet";
    // Scenes are finished pixels, so this compares the whole picture and not a few chosen cells.
    EXPECT_EQ(agentScreenLockScene(0.0), agentScreenLockScene(5.25));
    EXPECT_NE(agentScreenLockScene(0.0), agentScreenLockScene(2.0)) << "the loop fades in";

    const Canvas done = agentScreenDoneCanvas(std::nullopt);
    // Both counts fit a bar of 20 cells: 0.45 × 20 = 9 here and 0.7 × 20 = 14 below.
    EXPECT_EQ(countOnRow(done, 11, 44, 65, 5), 9) << "the battery at 0.45";
    EXPECT_EQ(countOnRow(agentScreenDoneCanvas(0.0), 11, 44, 65, 5), 14) << "0.7 at the start of the loop";
    EXPECT_TRUE(anyAt(done, 36, 30, 72, 41, 2.4f)) << "the wisps rise from row 41";
}

TEST(FinishWorkScenes, TheMenuIsChosenAndTheJobsFinishBeforeTheMoon) {
    // Finds the pointer by its shape: two outline cells going down diagonally from the tip, then a
    // white cell below the second. It returns the tip's row, or -1 when no row of that column
    // matches, so x must be the tip's own column.
    const auto pointerRow = [](const Canvas& c, int x) {
        for (int y = 0; y < 72; ++y)
            if (at(c, x, y) == 0 && at(c, x + 1, y + 1) == 0 && at(c, x + 1, y + 2) == 8) return y;
        return -1;
    };
    EXPECT_EQ(pointerRow(finishWorkHandOffCanvas(3.0), 78), 20);
    EXPECT_EQ(pointerRow(finishWorkHandOffCanvas(3.8), 78), 21) << "the click";
    const Canvas closed = finishWorkHandOffCanvas(5.0);
    EXPECT_EQ(pointerRow(closed, 80), 28);
    EXPECT_NE(at(closed, 60, 22), 4) << "no menu";
    EXPECT_EQ(at(finishWorkHandOffCanvas(7.5), 60, 22), 4) << "open again";
    EXPECT_EQ(at(finishWorkHandOffCanvas(std::nullopt), 60, 22), 4);

    // Badges start at columns 27, 47 and 67 with their top on row 22. The cell at x + 4, row 26,
    // belongs to the check, so level 7 there means that job is finished.
    const auto done = [](const Canvas& c, int x) { return at(c, x + 4, 26) == 7; };
    const Canvas two = finishWorkSleepCanvas(2.0);
    EXPECT_TRUE(done(two, 27));
    EXPECT_FALSE(done(two, 47));
    EXPECT_FALSE(done(two, 67));
    const Canvas asleep = finishWorkSleepCanvas(4.3);
    // This is the top edge of the first badge, which would be 4 if the badge were drawn.
    EXPECT_EQ(at(asleep, 28, 22), 0) << "no badges";
    EXPECT_TRUE(anyAt(asleep, 40, 20, 70, 45, 5)) << "the moon dropping in";
    const Canvas still = finishWorkSleepCanvas(std::nullopt);
    EXPECT_TRUE(done(still, 27));
    EXPECT_EQ(at(still, 47 + 9, 27), 6) << "badge 2's third pip lit";
    EXPECT_EQ(at(still, 67 + 3, 27), 6) << "badge 3's first pip lit";

    const auto first = finishWorkSleepScene(0.0);
    // Painting the same canvas with a known dimming keeps the drawing out of the comparison: only
    // the amount of fade can differ. By 0.35 the fade is over, so the dimming is 0.
    const auto black = SolidScene::pixels(8, finishWorkSleepCanvas(0.0));
    EXPECT_EQ(first, black) << "the loop's first frame is dimmed by 8";
    EXPECT_EQ(finishWorkSleepScene(0.35), SolidScene::pixels(0, finishWorkSleepCanvas(0.35)));
}

TEST(FinishJobsScenes, TwoAppsFinishThenTheLaptopSleeps) {
    const Canvas still = finishJobsCanvas(std::nullopt);
    EXPECT_EQ(at(still, 35 + 10, 20 + 3), 7) << "the first tile is finished";
    // The progress bar is ten cells wide and each of its five steps fills two, so progress 3 gives
    // 6 cells.
    EXPECT_EQ(countOnRow(still, 29, 61, 70, 6), 6) << "the second at progress 3";
    EXPECT_EQ(countOnRow(still, 60, 20, 87, 2), 60) << "glow half-width 30";

    const Canvas early = finishJobsCanvas(0.8);
    // 0.8 / 1.6 × 5 is 2.5, which is rounded down to 2 and fills 4 cells.
    EXPECT_EQ(countOnRow(early, 29, 37, 46, 6), 4) << "progress floor(0.8 / 1.6 × 5) = 2";
    EXPECT_EQ(at(early, 35 + 6, 20 + 2), 6) << "the down arrow while working";

    const Canvas asleep = finishJobsCanvas(5.0);
    EXPECT_EQ(at(asleep, 36, 20), 0) << "no tiles";
    EXPECT_EQ(countOnRow(asleep, 60, 20, 87, 2), 12) << "the glow dims to half-width 6";
    EXPECT_TRUE(anyAt(asleep, 43, 16, 61, 36, 5));
    EXPECT_EQ(finishJobsScene(0.0), SolidScene::pixels(8, finishJobsCanvas(0.0)));
}

TEST(WalkthroughScenes, StillFramesForTheScreenshots) {
    const std::vector<std::pair<std::string, std::function<std::vector<std::uint32_t>(std::optional<double>)>>> pages{
        {"agent-screen-walkthrough-1.png", agentScreenDarkScene},
        {"agent-screen-walkthrough-2.png", agentScreenLockScene},
        {"agent-screen-walkthrough-3.png", agentScreenDoneScene},
        {"finish-work-walkthrough-1.png", finishWorkHandOffScene},
        {"finish-work-walkthrough-2.png", finishWorkSleepScene},
        {"finish-jobs-walkthrough-2.png", finishJobsScene},
    };
    for (const auto& [name, paint] : pages) {
        const auto frame = paint(std::nullopt);
        // One pixel per cell is expected. ASSERT ends the test here, so a frame of the wrong size
        // is not saved.
        ASSERT_EQ(frame.size(), 108u * 72u) << name;
        save(frame, name);
    }
}
