/*
 * Samples single pixels of the Wi-Fi walkthrough at chosen times to pin down the order in which
 * the symbol lights, the moment the icon changes and the fade at both ends of the loop.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

using SceneProbe::at;

TEST(ArmOnWiFiScenes, TheSymbolLightsPartByPartThenTheMacArms) {
    // (39, 45) the dot; (39, 41) and (40, 41) the smallest arc's left and right
    // halves; (39, 37) the middle arc; (39, 33) the largest.
    struct Case {
        double s;
        float dot, arc0Left, arc0Right, arc1, arc2;
        int icon;
    };
    // A part reads 2 until it lights, and the icon goes from 2 to 1 at 3.0. The last case is one
    // loop of 6.4 later than the second and must give the same picture.
    for (const Case& c : {Case{0.5, 2, 2, 2, 2, 2, 2}, Case{1.0, 7, 2, 2, 2, 2, 2}, Case{1.5, 7, 6, 5, 2, 2, 2},
                          Case{1.9, 7, 6, 5, 6, 2, 2}, Case{2.3, 7, 6, 5, 6, 6, 2}, Case{3.0, 7, 6, 5, 6, 6, 1},
                          Case{6.4 + 1.0, 7, 2, 2, 2, 2, 2}}) {
        const auto f = armOnWiFiJoinFrame(c.s);
        EXPECT_EQ(at(f, 39, 45), c.dot) << c.s;
        EXPECT_EQ(at(f, 40, 46), c.dot) << c.s;
        EXPECT_EQ(at(f, 39, 41), c.arc0Left) << c.s;
        EXPECT_EQ(at(f, 40, 41), c.arc0Right) << c.s;
        EXPECT_EQ(at(f, 39, 37), c.arc1) << c.s;
        EXPECT_EQ(at(f, 39, 33), c.arc2) << c.s;
        EXPECT_EQ(SceneProbe::iconState(f, 66, 22), c.icon) << c.s;
    }
}

TEST(ArmOnWiFiScenes, TheLightLineWidensOnceArmedAndTheStillPictureIsWhole) {
    // The line's left edge is at x = 34 just before arming, has passed x = 20 at 3.0 and rests at
    // x = 10 in the still picture.
    const auto before = armOnWiFiJoinFrame(2.9);
    EXPECT_EQ(at(before, 34, 55), 2);
    EXPECT_EQ(at(before, 33, 55), 1);
    const auto armed = armOnWiFiJoinFrame(3.0);
    EXPECT_EQ(at(armed, 20, 55), 2);

    const auto still = armOnWiFiJoinFrame(std::nullopt);
    EXPECT_EQ(at(still, 10, 55), 2);
    EXPECT_EQ(at(still, 9, 55), 1);
    EXPECT_EQ(at(still, 39, 33), 6);
    EXPECT_EQ(SceneProbe::iconState(still, 66, 22), 1);
    EXPECT_EQ(still.dim, 0);
    EXPECT_EQ(armOnWiFiJoinFrame(0).dim, 8);
    EXPECT_EQ(armOnWiFiJoinFrame(0.35).dim, 0);
    EXPECT_EQ(armOnWiFiJoinFrame(6.28).dim, 6);
}
