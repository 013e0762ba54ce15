/*
 * Pins the start and end illustrations by sampling single cells, the dim value, and the icon and
 * moon that SceneProbe finds at chosen times. The hand helpers are tested alone on a small canvas;
 * the frame functions are then asked for moments around a change. Passing std::nullopt instead of
 * a time asks for the still picture, which must show the finished state undimmed.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

using namespace ArmOnScheduleIllustration;
using SceneProbe::at;

TEST(ArmOnScheduleScenes, TheMinuteHandGoesRoundOnceAndRestsAtTwelve) {
    struct Case {
        double t;
        int stage;
    };
    // A stage lasts a quarter of the 1.6 s turn: 0.39 is still stage 1, 0.4 is already stage 2,
    // and by 1.25 the hand is back at stage 0.
    for (const Case& c : {Case{0, 1}, Case{0.39, 1}, Case{0.4, 2}, Case{0.8, 3}, Case{1.25, 0}, Case{1.6, 0}, Case{5, 0}}) {
        EXPECT_EQ(handStage(c.t, false, 1.6), c.stage) << c.t;
    }
    EXPECT_EQ(handStage(0.5, true, 1.6), 0);

    SolidScene::Canvas c(20, 20);
    drawHand(c, 10, 10, 3, 5, 7);
    EXPECT_EQ(c.at(5, 10), 7);
    EXPECT_EQ(c.at(9, 10), 7);
    EXPECT_EQ(c.at(10, 10), 0);  // never the centre itself
    drawHand(c, 1, 1, 0, 5, 7);  // runs off the top: skipped, no crash
    EXPECT_EQ(c.at(1, 0), 7);
}

TEST(ArmOnScheduleScenes, TheStartPageArmsTheClockThenTheMenuBar) {
    const auto early = startFrame(0.1);
    EXPECT_EQ(at(early, 76, 13), 4);  // hand to the right, unarmed look
    EXPECT_EQ(at(early, 75, 13), 5);
    EXPECT_EQ(SceneProbe::iconState(early, 58, 12), 2);

    const auto armed = startFrame(1.7);
    EXPECT_EQ(at(armed, 75, 12), 7);  // hand up, armed look
    EXPECT_EQ(at(armed, 76, 13), 2);
    EXPECT_EQ(at(armed, 75, 13), 8);
    EXPECT_EQ(SceneProbe::iconState(armed, 58, 12), 2);
    EXPECT_EQ(SceneProbe::iconState(startFrame(2.0), 58, 12), 1);
    EXPECT_EQ(SceneProbe::iconState(startFrame(8.0), 58, 12), 1);  // 2 s into the second loop

    const auto still = startFrame(std::nullopt);
    EXPECT_EQ(at(still, 75, 12), 7);
    EXPECT_EQ(at(still, 75, 13), 8);
    EXPECT_EQ(SceneProbe::iconState(still, 58, 12), 1);
    EXPECT_EQ(still.dim, 0);
}

TEST(ArmOnScheduleScenes, TheEndPageDisarmsAndTheMoonRisesIntoPlace) {
    const auto armed = endFrame(1.9);
    EXPECT_EQ(at(armed, 88, 11), 8);
    EXPECT_FALSE(SceneProbe::moonRow(armed));
    EXPECT_EQ(at(endFrame(2.0), 88, 11), 5);
    EXPECT_FALSE(SceneProbe::moonRow(endFrame(2.7)));
    // The moon starts 10 rows low and takes 0.6 s to settle, from row 36 at 2.8 s to row 26 at 3.4
    // s, the same drop and duration that dropOffset gives.
    EXPECT_EQ(SceneProbe::moonRow(endFrame(2.8)), 36);
    EXPECT_EQ(SceneProbe::moonRow(endFrame(3.4)), 26);

    const auto still = endFrame(std::nullopt);
    EXPECT_EQ(at(still, 88, 11), 5);
    EXPECT_EQ(at(still, 88, 10), 4);  // minute hand at twelve
    EXPECT_EQ(SceneProbe::moonRow(still), 26);
    EXPECT_EQ(still.dim, 0);
}

TEST(ArmOnScheduleScenes, BothPagesFadeAtTheEndsOfTheirLoops) {
    EXPECT_EQ(startFrame(0).dim, 8);
    EXPECT_EQ(startFrame(0.35).dim, 0);
    // A loop of 6 s has 0.12 s left here; 0.12 / 0.4 = 0.3, and ceil(0.7 * 8) is 6.
    EXPECT_EQ(startFrame(5.88).dim, 6);
    EXPECT_EQ(endFrame(0).dim, 8);
    EXPECT_EQ(endFrame(0.35).dim, 0);
    EXPECT_EQ(endFrame(7.88).dim, 6);
    EXPECT_EQ(startPage(0.5).size(), 108u * 72u);
}
