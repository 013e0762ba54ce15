/*
 * Checks the pure functions that turn progress, view size, notch and velocity into the sheet's
 * geometry, its outline path and the centre of its mark. The expected numbers cover three stages
 * in order: filling the notch, widening to both sides, then dropping. All of it is y-up, so a
 * smaller edgeY means a deeper sheet.
 */
#include "RavoRez/Void/VoidShape.h"

#include <gtest/gtest.h>

namespace {

const QSizeF screen(1512, 982);
const QRectF notch(662, 950, 188, 32);  // y-up: the notch spans 950...982

TEST(VoidShape, TheSheetFillsTheNotchWidensThenDrops) {
    struct Case {
        double t, velocity;
        double left, right, edgeY, radius, bow;
    };
    // Each stage eases out as 1 - (1 - x)^3. At t = 0.01 a third of the fill has passed, so 0.7037
    // of the half width 94 gives 66.15 and the left side is 756 - 66.15 = 689.85. At velocity 1
    // the bow would be about 122 and is held at 80.
    const std::vector<Case> cases = {
        {0.01, 0, 689.85, 822.15, 959.48, 11.26, 0},
        {0.03, 0, 662, 850, 950, 16, 0},
        {0.06, 0, 196.15, 1315.85, 950, 16, 0},
        {0.12, 0, 0, 1512, 950, 16, 0},
        {0.5, 0, 0, 1512, 174.26, 28, 9.5},
        {0.5, 1, 0, 1512, 174.26, 28, 80},
        {1, 0, 0, 1512, 0, 28, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto g = voidGeometry(c.t, screen, notch, c.velocity);
        EXPECT_TRUE(g.visible);
        EXPECT_NEAR(g.left, c.left, 0.01);
        EXPECT_NEAR(g.right, c.right, 0.01);
        EXPECT_NEAR(g.edgeY, c.edgeY, 0.01);
        EXPECT_NEAR(g.radius, c.radius, 0.01);
        EXPECT_NEAR(g.bow, c.bow, 0.01);
        EXPECT_EQ(g.notchHeight, 32);
    }
}

TEST(VoidShape, WithoutANotchTheSheetStartsAtTheFallbackWidth) {
    const QSizeF view(1000, 600);
    const auto filling = voidGeometry(0.01, view, std::nullopt, 0);
    EXPECT_NEAR(filling.left, 410, 1e-9);
    EXPECT_NEAR(filling.right, 590, 1e-9);
    EXPECT_LT(600 - filling.edgeY, 40);
    EXPECT_NEAR(voidGeometry(0.03, view, std::nullopt, 0).edgeY, 560, 1e-9);
    const auto wide = voidGeometry(0.06, view, std::nullopt, 0);
    EXPECT_NEAR(wide.left, 121.48, 0.01);
    EXPECT_NEAR(wide.right, 878.52, 0.01);
    VoidParams tiny;
    tiny.notchHalfWidthFallback = 2;
    // A fallback half width of 2 is raised to 6.
    EXPECT_NEAR(voidGeometry(1e-7, view, std::nullopt, 0, tiny).right - 500, 6, 0.01);
}

TEST(VoidShape, FillFractionsAtTheirLimits) {
    VoidParams noFill;
    noFill.notchFillFraction = 0;
    const auto g0 = voidGeometry(0.01, screen, notch, 0, noFill);
    EXPECT_EQ(g0.edgeY, 950);  // the full notch depth at once
    EXPECT_GT(g0.right - g0.left, 188);
    VoidParams allFill;
    allFill.notchFillFraction = 1;
    // With the whole entry spent on filling, the sheet is still narrower than the notch at 0.11
    // and must span the screen just past 0.12.
    const auto g1 = voidGeometry(0.11, screen, notch, 0, allFill);
    EXPECT_LT(g1.right - g1.left, 188);
    const auto g2 = voidGeometry(0.1201, screen, notch, 0, allFill);
    EXPECT_EQ(g2.left, 0);
    EXPECT_EQ(g2.right, 1512);
}

TEST(VoidShape, NothingShowsAtTheStartOrInATinyView) {
    // Progress of 0.001 still counts as not started, and all three functions have to agree on
    // that.
    for (double t : {0.0, 0.001}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(voidGeometry(t, screen, notch, 0).visible);
        EXPECT_TRUE(makeVoidPath(t, screen, notch, 0).isEmpty());
        EXPECT_FALSE(quillLogoCenter(t, screen, notch, 0, 40, 8));
    }
    const auto g = voidGeometry(0.5, QSizeF(1, 500), notch, 0);
    EXPECT_FALSE(g.visible);
    EXPECT_EQ(g.left, 0);
    EXPECT_EQ(g.edgeY, 0);
    EXPECT_EQ(g.height, 500);
}

TEST(VoidShape, TheOutlineReachesPastTouchedSidesAndSagsByTheBow) {
    const auto path = makeVoidPath(0.5, screen, notch, 0);
    // QRectF assumes y-down, so here top() is the sheet's lowest point and bottom() is the top of
    // the screen.
    const QRectF box = path.boundingRect();
    EXPECT_NEAR(box.left(), -2, 1e-9);
    EXPECT_NEAR(box.right(), 1514, 1e-9);
    EXPECT_NEAR(box.bottom(), 982, 1e-9);
    EXPECT_NEAR(box.top(), 174.26 - 9.5, 0.01);  // the lowest point of the bowed edge
    const auto inNotch = makeVoidPath(0.03, screen, notch, 0).boundingRect();
    EXPECT_NEAR(inNotch.left(), 662, 1e-9);
    EXPECT_NEAR(inNotch.right(), 850, 1e-9);
}

TEST(VoidShape, TheMarkHangsUnderTheEdgeOnlyBelowTheNotchBand) {
    const auto centre = quillLogoCenter(0.5, screen, notch, 0, 40, 8);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), 756, 1e-9);
    // The mark sits 8 points above the lowest point of the bow, plus half its size of 40: 192.76.
    EXPECT_NEAR(centre->y(), 174.26 - 9.5 + 8 + 20, 0.01);
    EXPECT_FALSE(quillLogoCenter(0.05, screen, notch, 0, 40, 8));  // still in the notch
}

TEST(VoidShape, TheNotchComesFromTheSafeAreaAndTheAuxiliaryAreas) {
    NotchScreen mac{QRectF(0, 0, 1512, 982), 32, QRectF(0, 950, 662, 32), QRectF(850, 950, 662, 32)};
    EXPECT_EQ(notchRect(mac, 982), QRectF(662, 950, 188, 32));
    mac.auxiliaryTopRightArea.reset();
    // Without both side areas the width falls back to 200, centred: 756 - 100 = 656.
    EXPECT_EQ(notchRect(mac, 982), QRectF(656, 950, 200, 32));
    mac.safeAreaTopInset = 0;
    EXPECT_FALSE(notchRect(mac, 982));
}

}  // namespace
