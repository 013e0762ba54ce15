/*
 * Draws frames of the opening and quitting scenes at chosen values of `u` and reads single cells
 * back with `at`, column first and row second. Several times come in pairs just before and exactly
 * at a change, such as 1.99 and 2.0, so a change that moves by a hair fails. Passing
 * `std::nullopt` asks for the still frame, which is not dimmed.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

using namespace ArmWhileAppRunsIllustration;
using SceneProbe::at;

TEST(ArmWhileAppRunsScenes, TheAppIconIsRoundedWithAPlayMarkWhenLarge) {
    TriggerArt::Frame f;
    drawAppIcon(f.canvas, 80, 3, 16, true);
    EXPECT_EQ(at(f, 80, 3), 0);
    EXPECT_EQ(at(f, 81, 3), 6);  // the top edge runs over the cut corner
    EXPECT_EQ(at(f, 82, 3), 6);
    EXPECT_EQ(at(f, 81, 4), 4);
    EXPECT_EQ(at(f, 86, 5), 8);   // the triangle's first row, one cell
    EXPECT_EQ(at(f, 87, 5), 4);
    EXPECT_EQ(at(f, 91, 10), 8);  // its widest row, six cells
    EXPECT_EQ(at(f, 92, 10), 4);
    EXPECT_EQ(at(f, 86, 15), 8);  // its last row
    EXPECT_EQ(at(f, 86, 16), 4);

    // At size 11 the mark has five rows, 3 to 7; its widest, row 5, covers columns 5 to 7, so
    // column 8 is already the icon's body.
    TriggerArt::Frame odd;
    drawAppIcon(odd.canvas, 0, 0, 11, false);  // height 5 from row 3, column 1 + 4
    EXPECT_EQ(at(odd, 5, 3), 3);
    EXPECT_EQ(at(odd, 7, 5), 3);
    EXPECT_EQ(at(odd, 8, 5), 2);
    EXPECT_EQ(at(odd, 5, 8), 2);

    TriggerArt::Frame small;
    drawAppIcon(small.canvas, 0, 0, 5, true);
    EXPECT_EQ(at(small, 0, 0), 0);
    EXPECT_EQ(at(small, 2, 2), 4);  // no play mark
}

TEST(ArmWhileAppRunsScenes, OpeningTheAppShowsItsWindowAndArms) {
    struct Case {
        double u;
        bool window;
        int filled;
        int icon;
    };
    for (const Case& c : {Case{0.99, false, 0, 2}, Case{1.0, true, 0, 2}, Case{1.6, true, 4, 1}, Case{5.4, true, 26, 1},
                          Case{5.9, true, 26, 1}}) {
        const auto f = openFrame(c.u);
        EXPECT_EQ(at(f, 18, 18), c.window ? 3 : 1) << c.u;
        EXPECT_EQ(at(f, 37, 45), c.window ? 4 : 2) << c.u;  // the dock icon
        EXPECT_EQ(SceneProbe::iconState(f, 58, 12), c.icon) << c.u;
        if (!c.window) continue;
        int filled = 0;
        // A column counts only when both rows of the bar are lit, so 1.6 gives 4 of the 26 columns
        // and 5.4 all of them.
        for (int x = 21; x <= 46; ++x) filled += at(f, x, 36) == 6 && at(f, x, 37) == 6;
        EXPECT_EQ(filled, c.filled) << c.u;
    }
    const auto still = openFrame(std::nullopt);
    // The still frame stops the bar partway: column 34 is lit and column 35 is not.
    EXPECT_EQ(at(still, 34, 36), 6);
    EXPECT_EQ(at(still, 35, 36), 1);
    EXPECT_EQ(SceneProbe::iconState(still, 58, 12), 1);
    EXPECT_EQ(still.dim, 0);
    EXPECT_EQ(openFrame(0).dim, 8);
    EXPECT_EQ(openFrame(0.35).dim, 0);
}

TEST(ArmWhileAppRunsScenes, QuittingTheAppLetsTheMacSleep) {
    EXPECT_EQ(at(quitFrame(1.99), 82, 3), 6);
    EXPECT_EQ(at(quitFrame(2.0), 82, 3), 3);
    EXPECT_FALSE(SceneProbe::moonRow(quitFrame(2.79)));
    // The moon has no row before 2.8; it then rises from row 36 to 26, since rows count downwards.
    EXPECT_EQ(SceneProbe::moonRow(quitFrame(2.8)), 36);
    EXPECT_EQ(SceneProbe::moonRow(quitFrame(3.4)), 26);
    const auto awake = quitFrame(0.4375);  // the pulse at its widest
    EXPECT_EQ(at(awake, 6, 56), 2);
    const auto asleep = quitFrame(4);
    EXPECT_EQ(at(asleep, 34, 56), 2);
    EXPECT_EQ(at(asleep, 33, 56), 1);
    EXPECT_EQ(at(asleep, 87, 21), 2);
    EXPECT_EQ(at(asleep, 85, 21), 1);

    const auto still = quitFrame(std::nullopt);
    EXPECT_EQ(SceneProbe::moonRow(still), 26);
    EXPECT_EQ(at(still, 82, 3), 3);
    EXPECT_EQ(still.dim, 0);
    EXPECT_EQ(quitFrame(7.88).dim, 6);
}
