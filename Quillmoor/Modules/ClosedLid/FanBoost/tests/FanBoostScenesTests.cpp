/*
 * Checks the fan animation of the two walkthrough pages, first as plain fan values at chosen times
 * and then as painted frames. A time of nullopt asks for the still picture. The painted still
 * frames are also saved as images, and the module catalog's entry must paint the same ones.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostScenes.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>

using FanBoostScene::Fan;

namespace {

// A failed save fails the test but does not stop it.
void save(const std::vector<std::uint32_t>& frame, const std::string& name) {
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, name));
}

}  // namespace

TEST(FanBoostScene, TheFanSpinsUpWhileClosedAndSettlesWhenTheLidOpens) {
    // The smallest turn of the fan, 7.5 degrees.
    const double step = M_PI / 24;
    struct Case {
        const char* name;
        Fan fan;
        bool bright;
        int bars;
    };
    const std::vector<Case> cases = {
        {"closed, still", FanBoostScene::closedPage(std::nullopt), true, 3},
        {"closed, slow at 1 s", FanBoostScene::closedPage(1.0), false, 1},
        {"closed, fast at 1.5 s", FanBoostScene::closedPage(1.5), true, 2},
        {"closed, fast at 3 s", FanBoostScene::closedPage(3.0), true, 3},
        {"open, still", FanBoostScene::openPage(std::nullopt), false, 1},
        {"open, before the lid at 1 s", FanBoostScene::openPage(1.0), true, 3},
        {"open, at 1.8 s", FanBoostScene::openPage(1.8), false, 2},
        {"open, at 2.5 s", FanBoostScene::openPage(2.5), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fan.bright, c.bright);
        EXPECT_EQ(c.fan.bars, c.bars);
    }
    // Angles move in whole steps of pi/24 and faster after the spin-up.
    const double a = FanBoostScene::closedPage(1.0).angle;
    EXPECT_NEAR(std::fmod(a / step, 1.0), 0.0, 1e-9);
    // Worked through: 1.6 / 0.1309 is about 12.2, rounded down to 12 steps, which is a quarter
    // turn. The comparison is exact, so the scene has to compute the angle the same way.
    EXPECT_EQ(a, std::floor(1.6 / step) * step);
    // More than 0.5 rad in a tenth of a second takes at least four steps, since three make only
    // about 0.39.
    EXPECT_GT(FanBoostScene::closedPage(2.0).angle - FanBoostScene::closedPage(1.9).angle, 0.5);
    EXPECT_FALSE(FanBoostScene::lidOpen(1.0));
    EXPECT_TRUE(FanBoostScene::lidOpen(2.0));
    // The still picture of the open page shows the lid already up.
    EXPECT_TRUE(FanBoostScene::lidOpen(std::nullopt));

    // Frames differ as the fan turns, loop every 6.5 s and fade at the loop's ends.
    EXPECT_NE(fanBoostClosedScene(2.0), fanBoostClosedScene(2.2));
    // 8.5 is 2.0 plus one full loop of 6.5 s, so the frames must match exactly.
    EXPECT_EQ(fanBoostClosedScene(2.0), fanBoostClosedScene(8.5));
    EXPECT_NE(fanBoostClosedScene(0.0), fanBoostClosedScene(0.5));
    EXPECT_NE(fanBoostOpenScene(1.0), fanBoostOpenScene(3.0));
    save(fanBoostClosedScene(std::nullopt), "fan-boost-closed.png");
    save(fanBoostOpenScene(std::nullopt), "fan-boost-open.png");
}

TEST(FanBoostScene, TheWalkthroughPaintsBothPages) {
    TempHome home;
    const auto entry = ModuleCatalog::module("fanBoost");
    ASSERT_TRUE(entry);
    // Stops the test here if the count is wrong, because both pages are indexed next. The closed
    // page comes first.
    ASSERT_EQ(entry->walkthrough.size(), 2u);
    EXPECT_EQ(entry->walkthrough[0].paint(std::nullopt), fanBoostClosedScene(std::nullopt));
    EXPECT_EQ(entry->walkthrough[1].paint(std::nullopt), fanBoostOpenScene(std::nullopt));
}
