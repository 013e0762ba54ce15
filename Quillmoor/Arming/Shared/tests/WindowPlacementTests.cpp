// Where windows go: wholly within a screen's visible frame, moved in from
// its edges and shrunk to fit, never below their minimum.

#include "Quillmoor/Arming/Shared/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

// 1512 x 982 with the 24-point menu bar; a 1024 x 600 one; a second screen.
const QRect tall(0, 24, 1512, 958), small(0, 24, 1024, 576);

// The last position that fits is the area's far edge less the window's size: on the tall screen x
// is 1512 - 852 = 660 and y is 24 + 958 - 612 = 370. The minimum outranks the area, so on a 640 x
// 480 screen the result is 672 x 516 at the screen's origin and runs past its right and bottom
// edges.
TEST(WindowPlacement, AFrameIsFittedWhollyIntoTheVisibleFrame) {
    const QSize minimum(672, 516);
    const struct {
        const char* what;
        QRect frame, area, fitted;
    } table[] = {
        {"fits", QRect(100, 80, 852, 612), tall, QRect(100, 80, 852, 612)},
        {"centred on a narrow screen", QRect(-26, 94, 852, 612), QRect(0, 0, 800, 800), QRect(0, 94, 800, 612)},
        {"off the right and bottom", QRect(1400, 900, 852, 612), tall, QRect(660, 370, 852, 612)},
        {"above the top", QRect(10, -300, 852, 612), tall, QRect(10, 24, 852, 612)},
        {"over the menu bar of a short screen", QRect(86, 0, 852, 612), small, QRect(86, 24, 852, 576)},
        {"a screen below the minimum", QRect(0, 0, 852, 612), QRect(0, 0, 640, 480), QRect(0, 0, 672, 516)},
        {"a second screen", QRect(0, 0, 900, 700), QRect(1512, 0, 1024, 768), QRect(1512, 0, 900, 700)},
    };
    for (const auto& row : table) EXPECT_EQ(WindowPlacement::fitted(row.frame, row.area, minimum), row.fitted) << row.what;
}

// The expected origins follow QRect::center(), which rounds down: on the tall screen its x is 755,
// and 755 - 426 gives 329, not the 330 of plain halving. A window whose minimum is taller than the
// area starts at the area's top, y 24.
TEST(WindowPlacement, ACentredWindowStaysBelowTheMenuBar) {
    const struct {
        const char* what;
        QSize size, minimum;
        QRect area, placed;
    } table[] = {
        {"room to spare", QSize(852, 612), QSize(672, 516), tall, QRect(329, 196, 852, 612)},
        {"taller than a short screen: shrunk", QSize(852, 612), QSize(672, 516), small, QRect(85, 24, 852, 576)},
        {"a fixed size taller than the screen: its top shows", QSize(660, 622), QSize(660, 622), small, QRect(181, 24, 660, 622)},
    };
    for (const auto& row : table)
        EXPECT_EQ(WindowPlacement::centred(row.size, row.area, row.minimum), row.placed) << row.what;
}

}  // namespace
