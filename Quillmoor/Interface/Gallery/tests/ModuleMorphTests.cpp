/*
 * Checks the morph as a function of time, without views or a clock. Progress counts towards the
 * page in both directions: a forward run goes from 0 to 1 in 0.5 s, a back run from 1 to 0 in 0.4
 * s. A run that is reversed hands its fades to the new one through carry, and carryFrom is the
 * time at which the new run has the same progress.
 */
#include "Quillmoor/Interface/Gallery/ModuleMorph.h"

#include <gtest/gtest.h>

namespace {

// A card in the second row position and a page plate, with no images and no hover. Tests that need
// a hover or a pressed scale change their own copy.
ModuleMorph::Parts parts() {
    ModuleMorph::Parts p;
    p.cardRect = QRectF(163, 300, 151, 174);
    p.plateRect = QRectF(0, 0, 640, 180);
    p.pageTextOffset = QPointF(132, 40);
    p.pageTextSize = QSizeF(300, 60);
    p.cardSwitch = QPointF(12, 12);
    p.pageSwitch = QPointF(24, 24);
    return p;
}

}  // namespace

TEST(ModuleMorph, ArrivesExactlyAtTheEnd) {
    ModuleMorph forward(ModuleMorph::Direction::forward, parts());
    EXPECT_DOUBLE_EQ(forward.progress(0), 0);
    EXPECT_DOUBLE_EQ(forward.progress(0.5), 1);
    EXPECT_EQ(forward.plateFrame(0.5), parts().plateRect);
    // Times before the start or after the end are clamped, so a late frame cannot overshoot the
    // plate.
    EXPECT_EQ(forward.plateFrame(-1), parts().cardRect);
    EXPECT_EQ(forward.plateFrame(3), parts().plateRect);
    ModuleMorph back(ModuleMorph::Direction::back, parts());
    EXPECT_DOUBLE_EQ(back.progress(0), 1);
    EXPECT_DOUBLE_EQ(back.progress(0.4), 0);
    EXPECT_EQ(back.plateFrame(0.4), parts().cardRect);
}

TEST(ModuleMorph, PlateMovesOnHalfPoints) {
    ModuleMorph forward(ModuleMorph::Direction::forward, parts());
    for (double t = 0; t <= 0.5; t += 0.013) {
        QRectF r = forward.plateFrame(t);
        // Doubling a half point gives a whole number, which is a whole pixel at a scale of 2.
        for (double v : {r.x(), r.y(), r.width(), r.height()}) EXPECT_DOUBLE_EQ(v * 2, std::round(v * 2));
    }
}

TEST(ModuleMorph, InverseFindsTheTimeOfAProgress) {
    ModuleMorph forward(ModuleMorph::Direction::forward, parts());
    ModuleMorph back(ModuleMorph::Direction::back, parts());
    for (double p : {0.1, 0.5, 0.9}) {
        EXPECT_NEAR(forward.progress(forward.time(p)), p, 0.002);
        EXPECT_NEAR(back.progress(back.time(p)), p, 0.002);
    }
    EXPECT_DOUBLE_EQ(forward.time(0), 0);
}

TEST(ModuleMorph, AReversalResumesFromTheSamePlateAndBlendsTheFades) {
    ModuleMorph forward(ModuleMorph::Direction::forward, parts());
    const double tf = forward.time(0.5);
    ModuleMorph back(ModuleMorph::Direction::back, parts());
    back.carry = forward.fades(tf);
    // The back run starts where its progress equals that of the stopped forward run, not at 0, so
    // the plate does not jump.
    back.carryFrom = back.time(forward.progress(tf));
    const double tb = back.carryFrom;
    QRectF a = forward.plateFrame(tf), b = back.plateFrame(tb);
    EXPECT_NEAR(a.x(), b.x(), 2);
    EXPECT_NEAR(a.width(), b.width(), 3);
    // At the joint the old fades show unchanged, 0.12 s later the new run's own, and in between a
    // blend of the two.
    EXPECT_EQ(back.shownFades(tb), *back.carry);
    EXPECT_EQ(back.shownFades(tb + 0.12), back.fades(tb + 0.12));
    auto mid = back.shownFades(tb + 0.05);
    EXPECT_NE(mid, back.fades(tb + 0.05));
}

TEST(ModuleMorph, FadesForward) {
    auto p = parts();
    p.cardHovered = true;
    p.cardScale = 0.985;
    ModuleMorph m(ModuleMorph::Direction::forward, p);
    EXPECT_DOUBLE_EQ(m.fades(0).catalog, 1);
    EXPECT_NEAR(m.fades(0.2).catalog, 0.22, 1e-9);
    EXPECT_DOUBLE_EQ(m.fades(0.36).catalog, 0);
    EXPECT_DOUBLE_EQ(m.fades(0.3).rise, 6);
    EXPECT_DOUBLE_EQ(m.fades(0.48).rise, 0);
    EXPECT_DOUBLE_EQ(m.fades(0).hover, 1);
    EXPECT_DOUBLE_EQ(m.fades(0.16).hover, 0);
    EXPECT_DOUBLE_EQ(m.fades(0).scale, 0.985);
    EXPECT_DOUBLE_EQ(m.fades(0.12).scale, 1);
    EXPECT_DOUBLE_EQ(m.fades(0.14).name, 0);
}

TEST(ModuleMorph, SpriteChangesCellSizeAndDropsWithTheHover) {
    auto p = parts();
    p.cardHovered = true;
    ModuleMorph forward(ModuleMorph::Direction::forward, p);
    double cell = 0;
    // The cell size switches in one step, at 0.24 s forward and 0.12 s back, and the sprite's size
    // changes with it.
    forward.spriteFrame(0.239, &cell);
    EXPECT_EQ(cell, 2);
    QRectF large = forward.spriteFrame(0.24, &cell);
    EXPECT_EQ(cell, 3);
    EXPECT_EQ(large.size(), QSizeF(120, 120));
    // Raised one cell while the hover look is at least a half.
    QRectF raised = forward.spriteFrame(0, &cell);
    // Card corner plus 12 of inset, less the image margin of 8, and 2 higher for the hover: 167,
    // 302.
    EXPECT_EQ(raised.topLeft(), QPointF(163 + 12 - 8, 300 + 12 - 2 - 8));
    ModuleMorph back(ModuleMorph::Direction::back, parts());
    back.spriteFrame(0.119, &cell);
    EXPECT_EQ(cell, 3);
    back.spriteFrame(0.12, &cell);
    EXPECT_EQ(cell, 2);
}

// Alpha falls evenly with the covered share of the card: 5 of 100 points give 0.5, and 10 give 0.
// A card without area counts as uncovered, which avoids a division by zero.
TEST(ModuleMorph, CardsVanishOnceATenthIsCovered) {
    QRectF card(0, 0, 100, 100);
    EXPECT_DOUBLE_EQ(ModuleMorph::cardAlpha(card, QRectF(200, 0, 50, 50)), 1);
    EXPECT_DOUBLE_EQ(ModuleMorph::cardAlpha(card, QRectF(90, 0, 50, 100)), 0);
    EXPECT_NEAR(ModuleMorph::cardAlpha(card, QRectF(95, 0, 50, 100)), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(ModuleMorph::cardAlpha(QRectF(0, 0, 0, 10), QRectF(0, 0, 50, 50)), 1);
}

TEST(ModuleMorph, SwitchTravelsFromTheCardCornerToThePageCorner) {
    ModuleMorph forward(ModuleMorph::Direction::forward, parts());
    // The inset counts from the right edge: 314 - 12 - 36 puts the switch at 266.
    EXPECT_EQ(forward.switchFrame(0), QRectF(163 + 151 - 12 - 36, 312, 36, 21));
    EXPECT_EQ(forward.switchFrame(0.5), QRectF(640 - 24 - 36, 24, 36, 21));
}
