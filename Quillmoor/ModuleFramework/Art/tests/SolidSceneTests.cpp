/*
 * Checks the drawing kit by painting small canvases and reading single cells back, along with the
 * line walker, the conversion to ramp levels and the easing of a dropped picture. Expected values
 * are mostly literal cells worked out from the shapes' geometry, so moving a shape by one cell
 * breaks them. Tests build their own canvases and share no state.
 */
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <gtest/gtest.h>

using namespace SolidScene;

TEST(SolidScene, WritesOnlyInsideTheCanvas) {
    Canvas c(4, 3);
    c.set(-1, 0, 5);
    c.set(4, 0, 5);
    c.set(0, 3, 5);
    for (float v : c.cells) EXPECT_EQ(v, 0);
    // The centre is the canvas corner, so three quarters of the disc fall outside. Cell (3, 2) has
    // its centre about 4.3 away, beyond the radius of 3.
    disc(c, 0, 0, 3, 2);
    EXPECT_EQ(c.at(0, 0), 2);
    EXPECT_EQ(c.at(3, 2), 0);
}

TEST(SolidScene, PlotRoundsHalvesUp) {
    Canvas c(6, 6);
    plot(c, 2.5, 3.49, 7);
    EXPECT_EQ(c.at(3, 3), 7);
    // The qualifier matters: the C library's round may also be visible here, and a plain call
    // would then be ambiguous.
    EXPECT_EQ(SolidScene::round(-0.5), 0);
    EXPECT_EQ(SolidScene::round(1.5), 2);
}

TEST(SolidScene, PolylineAndPoints) {
    Canvas c(8, 8);
    polyline(c, {}, 3);
    polyline(c, {{2, 2}}, 3);
    for (float v : c.cells) EXPECT_EQ(v, 0);
    // Two equal points still make a dot, unlike the single point above, which has no segment.
    polyline(c, {{4, 4}, {4, 4}}, 3);
    int drawn = 0;
    for (float v : c.cells) drawn += v != 0;
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(points({{1, 1}}).size(), 0u);
    auto cable = points(cablePath());
    ASSERT_EQ(cable.size(), 26u);
    EXPECT_EQ(cable.front(), (Cell{77, 54}));
    EXPECT_EQ(cable.back(), (Cell{92, 46}));
    // A zero-length later segment adds nothing.
    EXPECT_EQ(points({{0, 0}, {2, 0}, {2, 0}}).size(), 3u);
}

TEST(SolidScene, GlowBarOnlyRaises) {
    Canvas c(108, 72);
    c.set(60, 56, 5);
    glowBar(c, 8, 72, 56, 3, 1.25);
    EXPECT_EQ(c.at(5, 56), 0);
    EXPECT_EQ(c.at(74, 56), 0);
    // The bar covers columns 6 to 73. The cell preset to 5 must survive, as the glow never lowers
    // a level.
    for (int x = 6; x <= 73; ++x) {
        if (x == 60) EXPECT_EQ(c.at(x, 56), 5);
        else if (x >= 34 && x <= 45) EXPECT_EQ(c.at(x, 56), 2) << x;
        else EXPECT_EQ(c.at(x, 56), 1) << x;
    }
    Canvas empty(10, 10);
    // Start becomes 6 and end 4, so the bar returns before drawing.
    glowBar(empty, 5, 5, 2, 0, 2);
    for (float v : empty.cells) EXPECT_EQ(v, 0);
}

TEST(SolidScene, BatteryFillsTwentyColumnsAtFullCharge) {
    auto filled = [](double charge) {
        Canvas c(40, 20);
        battery(c, 2, 2, charge, 6, 7);
        int n = 0;
        // Row 7 lies below the fill's top row, which has its own level, so counting 6s here counts
        // filled columns.
        for (int x = 0; x < 40; ++x) n += c.at(x, 2 + 5) == 6;
        return n;
    };
    EXPECT_EQ(filled(0.8), 16);
    EXPECT_EQ(filled(0.02), 0);
    EXPECT_EQ(filled(1.0), 20);
    Canvas c(40, 20);
    battery(c, 2, 2, 0.5, 6, 7);
    EXPECT_EQ(c.at(4, 4), 7);
    EXPECT_EQ(c.at(3, 5), 0);   // hollow
    EXPECT_EQ(c.at(26, 7), 3);  // terminal
}

TEST(SolidScene, LaptopLidInsetAndEdges) {
    Canvas c(108, 72);
    laptop(c, 20, 88, 50, 13);
    // The top is 50 - 13, and the inset is 13 × 0.42 = 5.46, rounded to 5.
    const int top = 37, inset = 5;
    for (int x = 20 + inset; x <= 88 - inset - 1; ++x) EXPECT_EQ(c.at(x, top), 3) << x;
    for (int y = top + 1; y < 50; ++y) {
        const double f = (y - top) / 13.0;
        const int xl = SolidScene::round(20 + inset - f * inset), xr = SolidScene::round(88 - inset + f * inset);
        EXPECT_EQ(c.at(xl, y), 3);
        // xr is exclusive, so the lid's last cell is xr - 1, and it has no bright edge.
        EXPECT_EQ(c.at(xr - 1, y), 2);
    }
    EXPECT_EQ(c.at(20, 50), 4);
    EXPECT_EQ(c.at(54, 51), 2);  // the front notch
    EXPECT_EQ(c.at(21, 53), 2);
}

TEST(SolidScene, ScreenCornersBezelAndBase) {
    Canvas c(108, 72);
    screen(c, 30, 78, 10, 50, 6);
    EXPECT_EQ(c.at(30, 10), 0);   // corner cut
    // One cell in from the corner is still cut, as its distances 1 and 2 add up to 3.
    EXPECT_EQ(c.at(31, 10), 0);
    EXPECT_EQ(c.at(30, 12), 2);
    EXPECT_EQ(c.at(32, 10), 3);   // top row
    EXPECT_EQ(c.at(40, 30), 6);   // display face
    EXPECT_EQ(c.at(26, 50), 4);   // base
    EXPECT_EQ(c.at(54, 51), 2);   // base notch
    EXPECT_EQ(c.at(26, 51), 3);
}

TEST(SolidScene, ChargerBoltLightsWhenLit) {
    Canvas dark(108, 72), lit(108, 72);
    charger(dark, false);
    charger(lit, true);
    // The bolt's top row is "...##" stamped from column 89, so its first drawn cell is column 92.
    EXPECT_EQ(dark.at(92, 33), 3);
    EXPECT_EQ(lit.at(92, 33), 7);
    EXPECT_EQ(lit.at(97, 28), 0);
    EXPECT_EQ(lit.at(85, 30), 5);
    EXPECT_EQ(lit.at(100, 23), 3);
}

TEST(SolidScene, CableFlowDots) {
    auto cells = points(cablePath());
    Canvas c(108, 72);
    cable(c, 0.35);
    // Over 26 cells, 0.35 falls at 9.1, 0.683 at 17.8 and 1.017, wrapped, at 0.4; truncation gives
    // these indexes.
    for (int i : {9, 17, 0}) EXPECT_EQ(c.at(cells[i].x, cells[i].y), 6) << i;
    for (int i : {8, 16}) EXPECT_EQ(c.at(cells[i].x, cells[i].y), 4) << i;
    Canvas still(108, 72);
    cable(still, std::nullopt);
    for (const auto& cell : cells) {
        if (cell.x <= 76) continue;  // the plug covers the first cell
        EXPECT_EQ(still.at(cell.x, cell.y), 3);
    }
}

TEST(SolidScene, MenuBarAndMenu) {
    Canvas bar(108, 72);
    menuBar(bar, 0, 108, 2, 0);
    EXPECT_EQ(bar.at(89, 2), 4);  // the open menu's highlight behind the icon
    // The icon's top row is ".###.", so its first column lets the highlight show through. With the
    // menu closed, the same cell shows the bar's 2.
    EXPECT_EQ(bar.at(89, 3), 4);
    EXPECT_EQ(bar.at(90, 3), 6);  // the icon's top row
    EXPECT_EQ(bar.at(89, 4), 6);
    EXPECT_EQ(bar.at(3, 3), 3);
    Canvas off(108, 72);
    menuBar(off, 0, 108, 2, 2);
    EXPECT_EQ(off.at(90, 3), 3);
    EXPECT_EQ(off.at(89, 4), 3);
    EXPECT_EQ(off.at(89, 3), 2);

    Canvas empty(40, 20);
    // Filling with 1 first makes erasing visible: cells the menu clears turn 0, while (5, 7),
    // below the cleared area, keeps its 1.
    for (auto& v : empty.cells) v = 1;
    menu(empty, 5, 5, 30, {});
    EXPECT_EQ(empty.at(4, 4), 0);
    EXPECT_EQ(empty.at(30, 6), 0);
    EXPECT_EQ(empty.at(5, 5), 4);
    EXPECT_EQ(empty.at(29, 5), 4);
    EXPECT_EQ(empty.at(5, 7), 1);

    Canvas m(60, 40);
    // The fields follow MenuRow's order: w, sep, hi, check, chev, pips. The checked row's text
    // starts at column 8 and is 10 wide, so its pips land on 21, 23 and 25.
    menu(m, 2, 2, 40, {{10, false, true, true, false, 1}, {0, true}, {8}});
    EXPECT_EQ(m.at(3, 3), 4);   // highlight
    EXPECT_EQ(m.at(8, 4), 6);   // text bar after a check
    EXPECT_EQ(m.at(6, 3), 6);   // check mark's top right
    EXPECT_EQ(m.at(21, 4), 5);  // pips: 5, 7, 5 on a highlighted row
    EXPECT_EQ(m.at(23, 4), 7);
    EXPECT_EQ(m.at(25, 4), 5);
    EXPECT_EQ(m.at(4, 8), 2);   // separator
    EXPECT_EQ(m.at(6, 12), 4);  // plain row's text
}

TEST(SolidScene, LevelsRoundClampAndDim) {
    Canvas c(4, 1);
    c.cells = {8.6f, -0.3f, 0.5f, 2.4f};
    // The 0.5 rounds up to 1 and then stops at 0 instead of going to -1 when dimmed.
    EXPECT_EQ(levels(2, c), (std::vector<int>{6, 0, 0, 0}));
    EXPECT_EQ(levels(0, c), (std::vector<int>{8, 0, 1, 2}));
    auto px = pixels(0, c);
    EXPECT_EQ(px[0], SolidRamp::pixels()[8]);
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[2], SolidRamp::pixels()[1]);
}

TEST(SceneKit, ADroppedPictureEasesIntoPlace) {
    EXPECT_EQ(SceneKit::dropOffset(4.0, 4.5), 10);
    // Halfway through the 0.6 s the easing is at one half, so 5 of the 10 cells remain.
    EXPECT_EQ(SceneKit::dropOffset(4.8, 4.5), 5);
    EXPECT_EQ(SceneKit::dropOffset(5.2, 4.5), 0);
}
