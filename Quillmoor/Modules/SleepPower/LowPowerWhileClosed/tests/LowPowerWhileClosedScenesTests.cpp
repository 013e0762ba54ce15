// Low Power While Closed's two pictures: the closed Mac on its desk whose
// battery drains more slowly once Low Power Mode is on, and the open screen
// with its light when it is back.

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"

#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int width = 108;

// Lit cells in a box of columns and rows.
int litIn(const std::vector<std::uint32_t>& pixels, int left, int right, int top, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) n += pixels[static_cast<size_t>(y) * width + x] != 0;
    return n;
}

int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int left, int right, int top, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            n += a[i] != b[i];
        }
    return n;
}

}  // namespace

TEST(LowPowerWhileClosedScenes, TheBatteryTurnsToLowPowerAndTheOpenScreenLightsUp) {
    // The battery and its glow on the right, the Mac on the left.
    const auto before = lowPowerClosedScene(1.0), after = lowPowerClosedScene(2.2);
    EXPECT_GT(differing(before, after, 77, 104, 30, 51), 10) << "the battery shows Low Power Mode";
    EXPECT_GT(litIn(before, 77, 104, 51, 51), 20) << "the battery's glow";
    EXPECT_GT(litIn(before, 8, 70, 56, 56), 50) << "the desk under the closed Mac";

    // Open: the screen from row 10 with its light, the desk glow a row lower.
    const auto open = lowPowerOpenScene(std::nullopt);
    EXPECT_GT(litIn(open, 14, 66, 10, 20), 300) << "the open screen";
    EXPECT_GT(litIn(open, 5, 73, 57, 57), 50);
    const auto halfway = lowPowerOpenScene(1.25);
    EXPECT_LT(litIn(halfway, 14, 66, 10, 31), litIn(open, 14, 66, 10, 31) / 4) << "the lid half up shows no screen above row 32";

    BundleFonts::use();
    ScreenshotSupport::saveWalkthroughSheet({{{lowPowerClosedScene, {0.8, 2.4}}, {lowPowerOpenScene, {1.0, 1.3, 2.5}}}},
                                            "walkthrough-low-power-while-closed.png", 7);
}
