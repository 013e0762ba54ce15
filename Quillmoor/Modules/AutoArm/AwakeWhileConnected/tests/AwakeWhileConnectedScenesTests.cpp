/*
 * Pins the drawings by reading the level of single cells and counting the cells of a row at an
 * exact level. The animated pages are sampled just before and at the moments where they change,
 * and once with no time for the still picture. The expected numbers are tied to the layout, so
 * moving a shape means moving its probes too.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedIcon.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

namespace {

using namespace AwakeWhileConnectedIllustration;
using SceneProbe::at;

// Cells of a row between two columns at a level.
int count(const TriggerArt::Frame& f, int row, int x0, int x1, float level) {
    // Both end columns are included, and the level must match exactly.
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += at(f, x, row) == level;
    return n;
}

// The moon's centre row, from its star at column 43 seven rows above it.
std::optional<int> moonRow(const TriggerArt::Frame& f) {
    // Looks for the star's 3, 4, 3 pattern from the top down: a star in row 19 puts the moon's
    // centre at 26. No match means no moon.
    for (int y = 0; y < 72; ++y)
        if (at(f, 43, y) == 4 && at(f, 42, y) == 3 && at(f, 44, y) == 3) return y + 7;
    return std::nullopt;
}

// Drawn at (10, 10), the 22 × 16 window covers columns 10 to 31 and rows 10 to 25, so the neck and
// foot are probed below it, in rows 28 and 29.
TEST(AwakeWhileConnectedScenes, TheRemoteTerminalShowsAPromptOnlyWhileConnected) {
    TriggerArt::Frame on, off;
    drawRemoteTerminal(on.canvas, 10, 10, true);
    drawRemoteTerminal(off.canvas, 10, 10, false);
    for (const auto* f : {&on, &off}) {
        EXPECT_EQ(at(*f, 10, 10), 0);   // the corners stay empty
        EXPECT_EQ(at(*f, 31, 25), 0);
        EXPECT_EQ(at(*f, 11, 10), 3);   // the title bar
        EXPECT_EQ(at(*f, 10, 11), 2);   // the frame
        EXPECT_EQ(at(*f, 19, 28), 2);   // the neck
        EXPECT_EQ(at(*f, 15, 29), 3);   // the foot
    }
    EXPECT_EQ(at(on, 12, 12), 1);
    EXPECT_EQ(at(off, 12, 12), 0);
    EXPECT_EQ(at(on, 14, 14), 7);  // the chevron: left, middle, left
    EXPECT_EQ(at(on, 15, 15), 7);
    EXPECT_EQ(at(on, 14, 16), 7);
    EXPECT_EQ(count(on, 16, 18, 20, 6), 3);  // the cursor
    // The two text lines: columns 14 to 26 are 13 cells, 14 to 21 are 8. The disconnected pane has
    // none of the first.
    EXPECT_EQ(count(on, 19, 14, 26, 3), 13);
    EXPECT_EQ(count(on, 21, 14, 21, 3), 8);
    EXPECT_EQ(count(off, 19, 14, 26, 3), 0);
}

TEST(AwakeWhileConnectedScenes, TheConnectPageLightsTheLinkThenShowsTheArmedIcon) {
    struct Case {
        std::optional<double> time;
        float link;  // level of the link's quiet cells
        bool packets;
        // What SceneProbe::iconState reads at (58, 12).
        int icon;
    };
    // Pairs of times bracket each change: the link brightens from 2 to 3 and gets packets at 1.2,
    // and the icon goes from 2 to 1 at 1.7.
    const std::vector<Case> cases = {
        {std::nullopt, 3, true, 1},
        {1.19, 2, false, 2},
        {1.2, 3, true, 2},
        {1.69, 3, true, 2},
        {1.7, 3, true, 1},
        {7.7, 3, true, 1},  // the next loop
    };
    for (const auto& c : cases) {
        const auto f = connectFrame(c.time);
        const std::string what = c.time ? std::to_string(*c.time) : "still";
        // Row 28 offers 16 cells here. Packets cover some of them at level 6, so more than 8 quiet
        // cells is enough.
        EXPECT_GT(count(f, 28, 62, 77, c.link), 8) << what;
        EXPECT_EQ(count(f, 28, 62, 77, 6) > 0, c.packets) << what;
        EXPECT_EQ(SceneProbe::iconState(f, 58, 12), c.icon) << what;
    }
    EXPECT_EQ(connectFrame(std::nullopt).dim, 0);
    // The page starts dimmed at 8, is clear by 3.0 and is dimming again at 5.9, shortly before the
    // loop ends.
    EXPECT_EQ(connectFrame(0.0).dim, 8);
    EXPECT_EQ(connectFrame(3.0).dim, 0);
    EXPECT_GT(connectFrame(5.9).dim, 0);
    EXPECT_EQ(at(connectFrame(std::nullopt), 34, 53), 2);
    EXPECT_EQ(at(connectFrame(std::nullopt), 3, 53), 1);
}

TEST(AwakeWhileConnectedScenes, TheSleepPageEndsTheConnectionAndRaisesTheMoon) {
    const auto still = sleepFrame(std::nullopt);
    EXPECT_EQ(moonRow(still), 26);
    EXPECT_EQ(count(still, 12, 60, 75, 6), 0);
    EXPECT_EQ(at(still, 70, 12), 2);
    // The narrow glow of a sleeping Mac: half-width 6 around column 40.
    EXPECT_EQ(at(still, 34, 56), 2);
    EXPECT_EQ(at(still, 33, 56), 1);
    EXPECT_EQ(at(still, 45, 56), 2);
    EXPECT_EQ(at(still, 46, 56), 1);
    EXPECT_EQ(still.dim, 0);

    const auto connected = sleepFrame(1.0);
    EXPECT_FALSE(moonRow(connected));
    int packets = 0;
    // Here the link is searched over rows 12 to 36, and the three packets show as one cell of
    // level 6 each.
    for (int y = 12; y <= 36; ++y) packets += count(connected, y, 60, 75, 6);
    EXPECT_EQ(packets, 3);

    // The moon first appears at 4.6 in row 36 and has risen ten rows by 5.2, where the still
    // picture has it too.
    EXPECT_EQ(moonRow(sleepFrame(4.6)), 36);
    EXPECT_EQ(moonRow(sleepFrame(5.2)), 26);
    EXPECT_FALSE(moonRow(sleepFrame(4.59)));
    EXPECT_EQ(at(sleepFrame(5.2), 72, 53), 5);  // the plug
}

TEST(AwakeWhileConnectedIcon, ShowsAMonitorWithAPrompt) {
    const auto& rows = awakeWhileConnectedIcon().rows();
    // Stops the test on a wrong height, since the rows below are read by index without a bounds
    // check.
    ASSERT_EQ(rows.size(), 32u);
    const std::vector<std::pair<int, std::string>> telling = {
        {4, "...illllllllllllllllllllllllb..."}, {8, "...lbnnwwnnnnnnnnnnnnnnnnnnbd..."},
        {10, "...lbnnnnwwnnnnnnnnnnnnnnnnbd..."}, {12, "...lbnnwwnnniiiinnnnnnnnnnnbd..."},
        {15, "...lbnndddddddddddddddnnnnnbd..."}, {20, "...lbbbbbbbbbbbbbbbbbbbbbbbbd..."},
        {22, ".............sddddd............."}, {25, "........lsssssssssssssss........"},
        {29, ".......uunnnnnnnnnnnnnnuu......."},
    };
    // Only telling rows are compared in full; the loop after this checks the width of all of them.
    for (const auto& [row, text] : telling) EXPECT_EQ(rows[row], text) << row;
    for (const auto& r : rows) EXPECT_EQ(r.size(), 32u);
}

}  // namespace
