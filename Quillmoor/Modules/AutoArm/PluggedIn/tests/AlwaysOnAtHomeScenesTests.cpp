/*
 * Probes single pixels of the scenes to pin down the glow's width, the charging light, the plug
 * and the moon's row, both in the still pictures and at the moments where the animation changes
 * state.
 */
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

using SceneProbe::at;

TEST(AlwaysOnAtHomeScenes, PluggedInTheMacGlowsAndCharges) {
    const auto still = alwaysOnPluggedInFrame(std::nullopt);
    // Glow 2.32: a bright half-width of 30 around column 40 over columns 6 … 73.
    EXPECT_EQ(at(still, 10, 56), 2);
    // Column 9 lies 31 from the center at 40, one past the bright half-width, so it gets the
    // dimmer value.
    EXPECT_EQ(at(still, 9, 56), 1);
    EXPECT_EQ(at(still, 6, 56), 1);
    EXPECT_EQ(at(still, 73, 56), 1);
    EXPECT_EQ(at(still, 5, 56), 0);
    EXPECT_EQ(at(still, 74, 56), 0);
    EXPECT_EQ(at(still, 63, 53), 7);
    EXPECT_EQ(still.dim, 0);
    EXPECT_FALSE(SceneProbe::moonRow(still));
}

TEST(AlwaysOnAtHomeScenes, UnpluggedTheMacSleepsUntilItIsPluggedBackIn) {
    struct Case {
        double u;
        bool charging;
        std::optional<int> moon;
    };
    // Times sit on both sides of each switch: 1.79 is still charging and 1.8 is not. The last case
    // is one full loop later and must match 1.8.
    for (const Case& c : {Case{1.79, true, std::nullopt}, Case{1.8, false, 36}, Case{2.0, false, 36}, Case{2.6, false, 26},
                          Case{5.59, false, 26}, Case{5.6, true, 26}, Case{6.19, true, 36}, Case{6.2, true, std::nullopt},
                          Case{8.75 + 1.8, false, 36}}) {
        const auto f = alwaysOnUnplugFrame(c.u);
        EXPECT_EQ(at(f, 63, 53), c.charging ? 7 : 2) << c.u;
        EXPECT_EQ(at(f, 72, 54), c.charging ? 4 : 1) << c.u;  // the plug, or the empty port
        EXPECT_EQ(SceneProbe::moonRow(f), c.moon) << c.u;
    }
    const auto still = alwaysOnUnplugFrame(std::nullopt);
    EXPECT_EQ(SceneProbe::moonRow(still), 26);
    EXPECT_EQ(at(still, 81, 57), 4);  // the loose plug
    EXPECT_EQ(at(still, 34, 56), 2);  // glow 1.25: half-width 6
    EXPECT_EQ(at(still, 33, 56), 1);
}
