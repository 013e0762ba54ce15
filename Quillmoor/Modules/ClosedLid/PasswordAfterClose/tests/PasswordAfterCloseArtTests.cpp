// The walkthrough scenes at sampled cells, and their still frames written as
// PNG to <build>/screenshots (docs/screenshots holds copies).

#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseArt.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

namespace {

using namespace PasswordAfterCloseArt;

// The Touch ID key's top edge.
constexpr int keyX = 88, keyY = 30;

// Samples one cell of the key in both scenes at the same times. In the close scene it falls from 7
// through 6 to 2, and in the unlock scene it rises from 2 through 3 to 7, so 2.65 and 3.85 catch
// the steps in between.
TEST(PasswordAfterCloseArt, TheTouchIDKeyDimsAtTheCloseAndLightsAfterTheUnlock) {
    const struct {
        double time;
        float close;
        float unlock;
    } table[] = {{1.0, 7, 2}, {2.4, 7, 2}, {2.65, 6, 2}, {3.6, 2, 2}, {3.85, 2, 3}, {4.8, 2, 7}, {6.0, 2, 7}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(closeCanvas(row.time).at(keyX, keyY), row.close);
        EXPECT_EQ(unlockCanvas(row.time).at(keyX, keyY), row.unlock);
    }
    // The still frames show each scene's outcome: the same values as the last row, 2 and 7.
    EXPECT_EQ(closeCanvas(std::nullopt).at(keyX, keyY), 2);
    EXPECT_EQ(unlockCanvas(std::nullopt).at(keyX, keyY), 7);
}

TEST(PasswordAfterCloseArt, TheLidClosesAndThePasswordFillsBeforeTheDesktopReturns) {
    // Open at first: the window's title bar; then the lid is down over the same place.
    EXPECT_EQ(closeCanvas(1.0).at(30, 20), 4);
    EXPECT_EQ(closeCanvas(2.0).at(30, 20), 0);
    EXPECT_EQ(closeCanvas(std::nullopt).at(36, 50), 4) << "the body of the closed laptop";
    EXPECT_EQ(passwordDots(0.5), 0);
    EXPECT_EQ(passwordDots(1.7), 10);
    EXPECT_EQ(passwordDots(2.6), 20);
    // Ten dots are typed at 1.7, so the cell at x 35 is filled and its neighbour at x 36 is not.
    EXPECT_EQ(unlockCanvas(1.7).at(35, 37), 6);
    EXPECT_EQ(unlockCanvas(1.7).at(36, 37), 2) << "the eleventh dot is not typed yet";
    EXPECT_EQ(unlockCanvas(4.0).at(30, 20), 4) << "the desktop again";
    EXPECT_EQ(dimming(0.0, 6.4), 8);
    EXPECT_EQ(dimming(3.0, 6.4), 0);
    // The dimming comes back near the second argument: at 6.6 of 6.8 it is 4. A still frame has
    // none.
    EXPECT_EQ(dimming(6.6, 6.8), 4);
    EXPECT_EQ(dimming(std::nullopt, 6.8), 0);
}

TEST(PasswordAfterCloseArt, TheWalkthroughPaintsBothScenes) {
    const QuillModule* module = nullptr;
    for (const auto& e : ModuleCatalog::shared().modules)
        if (e.id == "passwordAfterClose") module = &e;
    // The test has to stop here on a missing entry, because the pointer is used right below.
    ASSERT_TRUE(module);
    ASSERT_EQ(module->walkthrough.size(), 2u);
    EXPECT_EQ(module->walkthrough[0].paint(std::nullopt), closeScene(std::nullopt));
    EXPECT_EQ(module->walkthrough[1].paint(2.0), unlockScene(2.0));

    ensureQtApplication();
    const auto dir = ScreenshotSupport::outputDirectory();
    // The folder must exist before the loop, since QImage::save does not create it.
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        size_t page;
        std::optional<double> time;
    } shots[] = {{"password-after-close-closed", 0, std::nullopt}, {"password-after-close-typing", 1, 1.7},
                 {"password-after-close-unlocked", 1, std::nullopt}};
    for (const auto& shot : shots) {
        QImage image = CellCanvasLayer::image(module->walkthrough[shot.page].paint(shot.time), 108, 72);
        // Each cell becomes a 4 by 4 block: 108 by 72 grows to 432 by 288. The default scaling
        // does not smooth, so cell edges stay sharp.
        EXPECT_TRUE(image.scaled(432, 288).save(QString::fromStdString((dir / (std::string(shot.name) + ".png")).string()), "PNG"));
    }
}

}  // namespace
