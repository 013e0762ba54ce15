// The two walkthrough scenes at the moments that tell them apart; the
// frames a person looks at are written to <build>/screenshots.

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetScenes.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Frame = SleepUntilResetFrame;

// Typing dots of a window at (x, y): the bright dot's index, or none.
std::optional<int> brightDot(const Frame& f, int x, int y) {
    for (int i = 0; i < 3; ++i)
        if (f.canvas.at(x + 3 + 3 * i, y + 5) == 6) return i;
    return std::nullopt;
}
bool fullMeter(const Frame& f, int x, int y) { return f.canvas.at(x + 4, y + 5) == 7 && f.canvas.at(x + 10, y + 5) == 7; }
bool window(const Frame& f, int x, int y) { return f.canvas.at(x + 1, y) == 4 && f.canvas.at(x + 1, y + 1) == 3; }
// The moon's top row in column 31 (left of the crescent's opening), above the laptop's lid.
int moonTop(const Frame& f) {
    for (int y = 0; y < 38; ++y)
        if (f.canvas.at(31, y) >= 5) return y;
    return -1;
}
// The clock's hand: the direction whose three cells are lit.
int hand(const Frame& f) {
    static const int steps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    for (int d = 0; d < 8; ++d)
        if (f.canvas.at(83 + 3 * steps[d][0], 15 + 3 * steps[d][1]) == 7) return d;
    return -1;
}

void save(const std::vector<std::uint32_t>& pixels, const std::string& name) {
    ASSERT_TRUE(ScreenshotSupport::saveSceneFrame(pixels, name + ".png"));
}

}  // namespace

TEST(SleepUntilResetScenes, AgentsHitTheirLimitsAndTheMacSleeps) {
    const auto typing = sleepUntilResetLimitFrame(1.0);
    EXPECT_EQ(brightDot(typing, 22, 22), 4 % 3);
    EXPECT_EQ(brightDot(typing, 42, 22), 5 % 3);
    const auto first = sleepUntilResetLimitFrame(2.0);
    EXPECT_TRUE(fullMeter(first, 22, 22));
    EXPECT_TRUE(brightDot(first, 42, 22).has_value()) << "the second still types";
    const auto asleep = sleepUntilResetLimitFrame(3.3);
    EXPECT_FALSE(window(asleep, 22, 22));
    EXPECT_FALSE(window(asleep, 42, 22));
    const auto still = sleepUntilResetLimitFrame(std::nullopt);
    EXPECT_EQ(moonTop(asleep), moonTop(still) + 10) << "ten rows below its resting place";
    EXPECT_EQ(still.dim, 0);
    EXPECT_EQ(sleepUntilResetLimitFrame(8.75).dim, 8) << "as t = 0";
    EXPECT_EQ(sleepUntilResetLimitFrame(0.0).dim, 8);
    EXPECT_EQ(sleepUntilResetLimitFrame(4.0).dim, 0);
    save(sleepUntilResetLimitScene(1.0), "sleep-until-reset-limit-typing");
    save(sleepUntilResetLimitScene(std::nullopt), "sleep-until-reset-limit-asleep");
}

TEST(SleepUntilResetScenes, TheClockTurnsToTheResetAndTheMacWakes) {
    EXPECT_EQ(hand(sleepUntilResetWakeFrame(2.79)), 7);
    const auto reset = sleepUntilResetWakeFrame(2.8);
    EXPECT_EQ(hand(reset), 0);
    EXPECT_EQ(reset.canvas.at(48, 29), 0) << "no stars once the moon sinks";
    EXPECT_EQ(sleepUntilResetWakeFrame(2.7).canvas.at(48, 29), 4);
    const auto between = sleepUntilResetWakeFrame(3.5);
    EXPECT_EQ(moonTop(between), -1);
    EXPECT_FALSE(window(between, 32, 22));
    EXPECT_TRUE(brightDot(sleepUntilResetWakeFrame(3.6), 32, 22).has_value());
    const auto still = sleepUntilResetWakeFrame(std::nullopt);
    EXPECT_EQ(hand(still), 0);
    EXPECT_EQ(brightDot(still, 32, 22), 1);
    save(sleepUntilResetWakeScene(std::nullopt), "sleep-until-reset-wake");
}
