// Bag Check's catalog face: its icon, its two walkthrough pages and their
// animation; renders go to <build>/screenshots.

#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckIcon.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckScenes.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// A failed write is only an EXPECT failure, so the test goes on and the next frame is still saved.
void save(const std::vector<std::uint32_t>& frame, const std::string& name) {
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, name));
}

TEST(BagCheckFace, TheEntryIsASwitchWithTwoPaintedPages) {
    TempHome home;
    const auto entry = ModuleCatalog::module("bagCheck");
    // Fatal on purpose: each check below dereferences the entry.
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->sentence);
    EXPECT_TRUE(entry->values.empty());
    EXPECT_TRUE(entry->walkthroughOnEnable);
    EXPECT_EQ(entry->icon, bagCheckIcon());
    // Also fatal, since the pages are indexed next.
    ASSERT_EQ(entry->walkthrough.size(), 2u);
    EXPECT_EQ(entry->walkthrough[0].title, "If it stays awake in your bag");
    // Comparing painted pixels proves that each page is wired to its own painter, in this order,
    // and passes the time through. One page is tried with a time and the other with none.
    EXPECT_EQ(entry->walkthrough[0].paint(1.0), bagCheckBagPage(1.0));
    EXPECT_EQ(entry->walkthrough[1].paint(std::nullopt), bagCheckLidOpenPage(std::nullopt));
}

TEST(BagCheckFace, TheBagHoldsTheLaptopAndItsHeatRises) {
    const auto still = bagCheckBagCanvas(std::nullopt);
    const struct {
        const char* what;
        int x, y;
        float level;
    } cells[] = {
        {"bag body", 30, 55, 3},
        {"top outline", 16, 42, 4},
        {"corner cut", 14, 42, -1},
        {"side outline", 14, 50, 4},
        {"seam", 30, 46, 2},
        {"buckle", 52, 45, 4},
        {"laptop lid above the bag", 54, 32, 3},
        {"glow under the bag, middle", 54, 64, 2},
        {"glow under the bag, end", 12, 64, 1},
        {"outside everything", 3, 3, -1},
    };
    // The trace names the cell in a failure, which would otherwise show only two numbers. A level
    // of -1 is expected where nothing is painted, as at the cut corner and outside the bag.
    for (const auto& c : cells) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(still.at(c.x, c.y), c.level);
    }
    // The still frame's wisps stand at phase 3.6: the middle one's lowest cell.
    const int x0 = 54 + static_cast<int>(std::floor(std::sin((3.6 + 0 + 3) * 0.55) * 1.4 + 0.5));
    // Here sin(6.6 * 0.55) is about -0.47, times 1.4 gives -0.66, and adding 0.5 and flooring
    // gives -1, so x0 is 53. The tolerance is needed because 2.4 has no exact float form.
    EXPECT_NEAR(still.at(x0, 29), 2.4, 1e-6);
    // The glow breathes with the 1.75 s pulse.
    EXPECT_NE(bagCheckBagCanvas(0.0).cells, bagCheckBagCanvas(0.4375).cells);
    // The two times lie 7 s apart, so the page must look the same one loop later.
    EXPECT_EQ(bagCheckBagPage(1.0), bagCheckBagPage(8.0));
}

TEST(BagCheckFace, TheWarningSlidesInAndThePageFades) {
    // With no time the banner is already in place. With a time it starts 28 away, is halfway (14)
    // at 0.95 s and has arrived by 1.2 s.
    EXPECT_EQ(bagCheckBannerOffset(std::nullopt), 0);
    EXPECT_EQ(bagCheckBannerOffset(0.5), 28);
    EXPECT_EQ(bagCheckBannerOffset(0.95), 14);
    EXPECT_EQ(bagCheckBannerOffset(1.2), 0);

    const auto still = bagCheckLidOpenCanvas(std::nullopt);
    EXPECT_FLOAT_EQ(still.at(60, 16), 6) << "the app mark's top row";
    EXPECT_FLOAT_EQ(still.at(60, 18), 5);
    EXPECT_FLOAT_EQ(still.at(70, 16), 6) << "first text line";
    EXPECT_FLOAT_EQ(still.at(70, 19), 4) << "second text line";
    EXPECT_FLOAT_EQ(still.at(70, 13), 4);
    EXPECT_FLOAT_EQ(still.at(57, 13), 0) << "the outline's corner is round";
    EXPECT_FLOAT_EQ(still.at(70, 22), 0) << "the banner's plate";

    // At the loop's start every cell is dimmed to nothing; near its end it is whole.
    const auto first = SolidScene::levels(SceneKit::loopFade(0.0, 7), bagCheckLidOpenCanvas(0.0));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int v) { return v == 0; }));
    // With 0.4 s left the fade-out has not yet taken a level off.
    EXPECT_EQ(SceneKit::loopFade(7 - 0.4, 7), 0);
    // The still page is the still canvas with a dimming of 0, so it must not pick up the fade of
    // the loop's start.
    EXPECT_EQ(bagCheckLidOpenPage(std::nullopt), SolidScene::pixels(0, still));

    // The still frames are saved because they show the finished picture, with no fade or slide in
    // progress.
    save(bagCheckBagPage(std::nullopt), "bag-check-in-the-bag.png");
    save(bagCheckLidOpenPage(std::nullopt), "bag-check-lid-open.png");
}

}  // namespace
