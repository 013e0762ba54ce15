/*
 * Checks the LED illustration as a function of time in a loop of 7.2 seconds, where no time means
 * the still picture. The brightness level is tested on its own, then the drawn frames are compared
 * by pixel.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightScenes.h"

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace {

// Frames are stored row by row, 108 pixels wide: (74, 53) is index 53 * 108 + 74 = 5798.
std::uint32_t at(const std::vector<std::uint32_t>& frame, int x, int y) { return frame[static_cast<size_t>(y) * 108 + x]; }


}  // namespace

TEST(AgentLightScene, TheLedSteadiesBlinksAndCalmsOverTheLoop) {
    const std::vector<std::pair<std::optional<double>, int>> levels = {
        {std::nullopt, 7}, {1.0, 7}, {2.6, 7}, {2.9, 3}, {3.4, 7}, {5.0, 5}, {7.2 + 1.0, 7}};
    for (const auto& [time, level] : levels) {
        SCOPED_TRACE(time ? std::to_string(*time) : "still");
        EXPECT_EQ(agentLightSceneLevel(time), level);
    }
    const auto still = agentLightScene(std::nullopt);
    ASSERT_EQ(still.size(), 108u * 72u);
    EXPECT_NE(at(still, 74, 53), at(still, 20, 10));  // the LED is drawn
    // The big glow reaches further from the LED than the small one.
    const auto working = agentLightScene(1.0), calm = agentLightScene(5.0);
    // Counts the pixels with a non-zero top byte in a box 21 wide and 15 high, so a wider glow
    // gives a larger number.
    auto litAroundTheLed = [](const std::vector<std::uint32_t>& frame) {
        int lit = 0;
        for (int y = 46; y <= 60; ++y)
            for (int x = 65; x <= 85; ++x) lit += (at(frame, x, y) >> 24) != 0;
        return lit;
    };
    EXPECT_GT(litAroundTheLed(working), litAroundTheLed(calm));
    // 8.2 is 1.0 plus one loop, so the frames must match exactly.
    EXPECT_EQ(agentLightScene(1.0), agentLightScene(8.2));
}

TEST(AgentLightScene, TheLoopFadesInAndOut) {
    // The last frame is taken just before 7.2, since 7.2 itself already wraps to the first.
    const auto first = agentLightScene(0.0), last = agentLightScene(7.2 - 1e-9);
    EXPECT_NE(first, agentLightScene(1.0));
    EXPECT_EQ(first, agentLightScene(7.2));  // the same frame a loop later
    EXPECT_NE(last, agentLightScene(1.0));

    // What the walkthrough page shows, into <build>/screenshots (docs/screenshots holds a copy).
    ensureQtApplication();
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(agentLightScene(std::nullopt), "agent-light-illustration.png"));
}
