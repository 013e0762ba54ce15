#include "Quillmoor/Interface/Gallery/ModuleBandLayout.h"

#include <gtest/gtest.h>

using namespace ModuleBandLayout;

TEST(ModuleBandLayout, SixHundredFortyPointsPackFourGroupsIntoTwoFullBands) {
    const std::vector<int> counts{2, 3, 1, 2};
    EXPECT_EQ(columns(counts, {}, 640), 4);
    auto four = bands(counts, 4, {});
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0], (Band{{{0, 0, 2}, {3, 2, 2}}, 4, false}));
    EXPECT_EQ(four[1], (Band{{{1, 0, 3}, {2, 3, 1}}, 4, false}));
    EXPECT_EQ(waste(four, counts, 4), 0);
    EXPECT_EQ(waste(bands(counts, 3, {}), counts, 3), 1);
}

TEST(ModuleBandLayout, BestFitThenEarliestOnTies) {
    // Bands using 2 and 3 of 4 columns: one card goes where it leaves no slack.
    auto packed = bands({2, 3, 1}, 4, {});
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[1].placements.back(), (Placement{2, 3, 1}));
    // Two bands with equal slack: the earlier one receives the group.
    auto tie = bands({3, 3, 1}, 4, {});
    EXPECT_EQ(tie[0].placements.back(), (Placement{2, 3, 1}));
    EXPECT_EQ(tie[1].used, 3);
}

TEST(ModuleBandLayout, BigGroupsWrapInTheirOwnBand) {
    auto packed = bands({7, 1}, 3, {});
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0], (Band{{{0, 0, 3}}, 3, true}));
    EXPECT_EQ(waste(packed, {7, 1}, 3), 2 + 2);
    // A band that wraps takes no other group.
    EXPECT_EQ(packed[1].placements.front().group, 1);
}

TEST(ModuleBandLayout, FullWidthSectionsComeLastAlone) {
    auto packed = bands({1, 1, 1}, 4, {0});
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0], (Band{{{1, 0, 1}, {2, 1, 1}}, 2, false}));
    EXPECT_EQ(packed[1], (Band{{{0, 0, 1}}, 1, false}));
    auto wide = bands({6}, 4, {0});
    EXPECT_EQ(wide[0], (Band{{{0, 0, 4}}, 4, true}));
}

TEST(ModuleBandLayout, ColumnCountEdges) {
    EXPECT_EQ(columns({3}, {}, 287), 1);
    EXPECT_EQ(columns({3}, {}, 0), 1);
    EXPECT_EQ(columns({3}, {}, 288), 2);
    // One column fewer only when it wastes strictly less.
    EXPECT_EQ(columns({2, 2, 2}, {}, 450), 2);  // waste 3 with 3 columns, 0 with 2
    EXPECT_EQ(columns({1, 1, 1}, {}, 450), 3);
    EXPECT_EQ(columns({5}, {}, 450), 3);  // waste 1 either way
    // Empty sections are skipped.
    EXPECT_TRUE(bands({0, 0}, 4, {}).empty());
}
