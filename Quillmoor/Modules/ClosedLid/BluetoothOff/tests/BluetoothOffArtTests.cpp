// The walkthrough scenes at sampled cells, and their still frames written as
// PNG to <build>/screenshots (docs/screenshots holds copies).

#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffArt.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

namespace {

using namespace BluetoothOffArt;

// The rune's upright stroke, and the first cell of its lower arm.
constexpr int runeX = 84, runeTop = 16;

// One table drives both scenes, which run in opposite directions: the sleep rune goes 6, 4, 2
// while the lid-open rune goes 2, 4, 6. The lid-open scene is ahead, already half lit at 2.2 s,
// when the sleep rune has not begun to dim.
TEST(BluetoothOffArt, TheRuneDimsAsTheMacSleepsAndLightsAtOpen) {
    const struct {
        double time;
        float sleep;
        float open;
    } table[] = {{1.0, 6, 2}, {2.2, 6, 4}, {2.5, 4, 6}, {3.0, 2, 6}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(sleepCanvas(row.time).at(runeX, runeTop), row.sleep);
        EXPECT_EQ(sleepCanvas(row.time).at(runeX + 1, runeTop + 26), row.sleep) << "drawn twice, a column apart";
        EXPECT_EQ(lidOpenCanvas(row.time).at(runeX, runeTop + 13), row.open);
    }
    // Without a time the canvas is the still frame, which shows the end state of its scene: dimmed
    // for sleep, lit for open.
    EXPECT_EQ(sleepCanvas(std::nullopt).at(runeX, runeTop), 2);
    EXPECT_EQ(lidOpenCanvas(std::nullopt).at(runeX, runeTop), 6);
    // The rune's glow is only ever raised.
    EXPECT_EQ(sleepCanvas(std::nullopt).at(84, 46), 2);
    // This cell lies seven columns left of the stroke and holds only the glow, one level below the
    // stroke's 2.
    EXPECT_EQ(sleepCanvas(std::nullopt).at(77, 46), 1);
}

TEST(BluetoothOffArt, TheMoonFallsInAfterTheMacSleeps) {
    // The second argument is the start of the fall. The offset shrinks evenly from 10 rows to 0
    // over 0.6 s, so 0.3 s in it is 5.
    EXPECT_EQ(dropOffset(1.6, 1.6), 10);
    EXPECT_EQ(dropOffset(1.9, 1.6), 5);
    EXPECT_EQ(dropOffset(2.2, 1.6), 0);
    EXPECT_EQ(sleepCanvas(1.0).at(30, 24), 0) << "awake: no moon";
    EXPECT_EQ(sleepCanvas(std::nullopt).at(30, 24), 5);
    EXPECT_EQ(sleepCanvas(std::nullopt).at(27, 24), 6) << "the left rim";
    EXPECT_EQ(sleepCanvas(std::nullopt).at(38, 21), 0) << "the cut-out";
    EXPECT_EQ(sleepCanvas(std::nullopt).at(47, 17), 4) << "the star";
    // The cell at row 24 in the still frame is found at row 24 + 10 = 34 when the fall begins.
    EXPECT_EQ(sleepCanvas(1.6).at(30, 34), 5) << "ten rows higher up as it starts to fall";
    // Open: the screen is up and the moon gone.
    EXPECT_EQ(lidOpenCanvas(std::nullopt).at(30, 24), 1);
    // At 1.0 s the lid-open scene still has the moon, with the same value as in the sleep scene's
    // still frame.
    EXPECT_EQ(lidOpenCanvas(1.0).at(30, 24), 5);
}

TEST(BluetoothOffArt, FramesFadeInAndOut) {
    // Dimming runs from 0 (fully visible) to 8 (dark). The fade-in takes 0.35 s, so half of it,
    // 0.175 s, gives 4; a still frame has no fade.
    EXPECT_EQ(dimming(std::nullopt), 0);
    EXPECT_EQ(dimming(0.0), 8);
    EXPECT_EQ(dimming(0.175), 4);
    EXPECT_EQ(dimming(0.35), 0);
    EXPECT_EQ(dimming(3.0), 0);
    EXPECT_EQ(dimming(5.8), 4);
    // 9.0 s is 3.0 s into the second round, the undimmed middle of the loop.
    EXPECT_EQ(dimming(9.0), 0) << "the loop repeats every 6 s";
    // At full dimming every pixel must equal the first one, whatever that colour is.
    const auto dark = sleepScene(0.0);
    EXPECT_TRUE(std::all_of(dark.begin(), dark.end(), [](std::uint32_t p) { return p == sleepScene(0.0)[0]; }));
}

TEST(BluetoothOffArt, TheWalkthroughPaintsBothScenes) {
    // Points into the catalog's own list, so the loop has to bind each entry by reference; the
    // address of a copy would dangle.
    const QuillModule* module = nullptr;
    for (const auto& e : ModuleCatalog::shared().modules)
        if (e.id == "bluetoothOffWhileClosed") module = &e;
    ASSERT_TRUE(module);
    ASSERT_EQ(module->walkthrough.size(), 2u);
    EXPECT_EQ(module->walkthrough[0].paint(std::nullopt), sleepScene(std::nullopt));
    EXPECT_EQ(module->walkthrough[1].paint(3.0), lidOpenScene(3.0));

    ensureQtApplication();
    const auto dir = ScreenshotSupport::outputDirectory();
    std::filesystem::create_directories(dir);
    for (const auto& [name, page] : {std::pair{"bluetooth-off-asleep", 0}, std::pair{"bluetooth-off-lid-open", 1}}) {
        // The canvas is 108 by 72 cells, and the saved picture is four times that in each
        // direction.
        QImage image = CellCanvasLayer::image(module->walkthrough[static_cast<size_t>(page)].paint(std::nullopt), 108, 72);
        EXPECT_TRUE(image.scaled(432, 288).save(QString::fromStdString((dir / (std::string(name) + ".png")).string()), "PNG"));
    }
}

}  // namespace
