/*
 * Holds the timing and drawing helpers of TriggerArt to exact values. The timing tests pass fixed
 * seconds; the drawing tests paint on a fresh frame and read single cells back.
 */
#include "Quillmoor/Modules/AutoArm/TriggerArt.h"

#include <gtest/gtest.h>

TEST(TriggerArt, TheLoopFadesInAndOutAtItsEnds) {
    struct Case {
        double u;
        int dim;
    };
    // In a loop of 6 seconds both ends have dim 8, and it is gone by 0.35 s after the start and
    // 0.4 s before the end.
    for (const Case& c : {Case{0, 8}, Case{0.1, 6}, Case{0.35, 0}, Case{3, 0}, Case{5.6, 0}, Case{5.88, 6}, Case{6.0, 8}}) {
        EXPECT_EQ(TriggerArt::loopDim(c.u, 6.0), c.dim) << c.u;
    }
    // Times wrap into the loop from either side: 13 - 2 * 6 = 1 and -1 + 6 = 5.
    EXPECT_DOUBLE_EQ(TriggerArt::loopTime(13.0, 6.0), 1.0);
    EXPECT_DOUBLE_EQ(TriggerArt::loopTime(-1.0, 6.0), 5.0);
}

TEST(TriggerArt, TheDropEasesFromTenToNothingOverSixTenthsOfASecond) {
    EXPECT_EQ(TriggerArt::dropOffset(1.0, 2.0), 10);
    EXPECT_EQ(TriggerArt::dropOffset(2.0, 2.0), 10);
    EXPECT_EQ(TriggerArt::dropOffset(2.3, 2.0), 5);
    EXPECT_EQ(TriggerArt::dropOffset(2.6, 2.0), 0);
    EXPECT_EQ(TriggerArt::dropOffset(9.0, 2.0), 0);
}

TEST(TriggerArt, TheMoonIsACrescentWithTwoStarsAndStaysOnTheCanvas) {
    TriggerArt::Frame f;
    TriggerArt::moon(f.canvas, 26);
    EXPECT_EQ(f.canvas.at(30, 26), 6);  // the lit rim on the left
    EXPECT_EQ(f.canvas.at(34, 30), 5);
    EXPECT_EQ(f.canvas.at(40, 24), 0);  // the bite
    EXPECT_EQ(f.canvas.at(51, 19), 4);
    EXPECT_EQ(f.canvas.at(51, 18), 3);
    EXPECT_EQ(f.canvas.at(48, 29), 4);
    TriggerArt::Frame low;
    TriggerArt::moon(low.canvas, 70);  // partly below the canvas: nothing breaks
    EXPECT_EQ(low.canvas.at(30, 70), 6);
}

TEST(TriggerArt, RoundedBlocksCutTheirCorners) {
    TriggerArt::Frame f;
    TriggerArt::roundedBlock(f.canvas, 10, 10, 12, 12, 2, 4);
    // The block covers 10 to 21 on both axes, and three cells go at the upper left corner.
    EXPECT_EQ(f.canvas.at(10, 10), 0);
    EXPECT_EQ(f.canvas.at(11, 10), 0);
    EXPECT_EQ(f.canvas.at(10, 11), 0);
    EXPECT_EQ(f.canvas.at(11, 11), 4);
    EXPECT_EQ(f.canvas.at(12, 10), 4);
    EXPECT_EQ(f.canvas.at(21, 21), 0);
    EXPECT_EQ(f.canvas.at(20, 20), 4);
}
