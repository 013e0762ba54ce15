/*
 * Pins down the icon format and its drawing rules by exact finding text, so a changed word, number
 * or order of findings fails a test. Text cases go through ModuleIcon::parse, while style cases
 * draw on a Canvas and call styleFindings on the resulting icon. Most drawings start from
 * Canvas::good(), which must itself give no findings, or the cases built on it would report extra
 * ones. The copy measure is held against a slow reference written here, and the remaining tests
 * cover the baseline move, the statistics and the tone numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "QuillmoorModuleKit/Icon/ModuleIcon.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"

namespace {

// Flattens each finding to "severity: description", so one string comparison covers severity,
// place and wording, and a failure prints readable text.
std::vector<std::string> texts(const std::vector<ModuleFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(ModuleFinding::rawValue(f.severity) + ": " + f.description());
    return out;
}

TEST(ModuleIcon, GoodFixtureIsClean) {
    auto parsed = ModuleIcon::parse(Canvas::good().text(), "icon.txt");
    ASSERT_TRUE(parsed.icon);
    EXPECT_TRUE(parsed.findings.empty());
    EXPECT_EQ(texts(parsed.icon->styleFindings({}, "icon.txt")), std::vector<std::string>{});
    EXPECT_EQ(parsed.icon->stats(), "fills 33%, 6 tones, bright 0%");
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

// Runs one parse per ParseCase; an empty expected list means the text must be accepted.
class IconParse : public testing::TestWithParam<ParseCase> {};

TEST_P(IconParse, GivesExactlyTheseFindings) {
    auto parsed = ModuleIcon::parse(GetParam().text, "icon.txt");
    EXPECT_EQ(texts(parsed.findings), GetParam().expected);
    // An icon must come back exactly when no finding is expected, so in these cases a single
    // finding is enough to withhold it.
    EXPECT_EQ(parsed.icon.has_value(), GetParam().expected.empty());
}

// The index counts from 0 while findings count rows from 1: withRow(4, ...) is reported as row 5.
// The replacement may have any length, which is how the short and long rows are made.
std::string withRow(int index, const std::string& row) {
    Canvas c = Canvas::good();
    std::vector<std::string> rows = c.rows;
    rows[static_cast<std::size_t>(index)] = row;
    return lines(rows);
}

// Prefixes rows with "01|" to "32|"; i < 9 adds the zero up to row 9, so all prefixes are equally
// wide.
std::vector<std::string> numbered(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back((i < 9 ? "0" : "") + std::to_string(i + 1) + "|" + rows[i]);
    return out;
}

// Shared ending of every finding about unknown letters.
const std::string kLetters = ". Only these letters draw: n u d b s l i w (dark to bright), and \".\" for empty.";

// The size limit is 8192 bytes inclusive: a drawing counts as 33 * 32 = 1056 bytes, and 7136 more
// newlines reach the limit exactly. Digit lines containing spaces are dropped as rulers, but one
// without spaces counts as a row, which makes 33. The number after the file name is the line in
// the text and the row number is the place in the drawing, so they differ once a line precedes the
// drawing. Only the first four unknown characters of a row are listed. Row 1 gets no "Compare it"
// hint, having no row above.
INSTANTIATE_TEST_SUITE_P(Format, IconParse, testing::Values(
    ParseCase{"tooLarge", Canvas::good().text() + std::string(8192, '\n'),
              {"error: icon.txt: is too large. It must be 32 lines of 32 characters."}},
    ParseCase{"exactlyAtTheLimit", Canvas::good().text() + std::string(8192 - 33 * 32, '\n'), {}},
    ParseCase{"crlfAndCr", [] { auto t = Canvas::good().text(); std::string o; int i = 0;
                               // Line ends alternate, starting with a bare "\r" and then "\r\n",
                               // so both styles must be accepted within one text.
                               for (char ch : t) { if (ch == '\n') o += (i++ % 2) ? "\r\n" : "\r"; else o += ch; } return o; }(), {}},
    ParseCase{"blankLinesAround", "\n  \n" + Canvas::good().text() + "\n\t\n", {}},
    ParseCase{"rowNumbers", lines(numbered(Canvas::good().rows)), {}},
    ParseCase{"bareBar", lines([] { auto r = Canvas::good().rows; for (auto& x : r) x = "|" + x; return r; }()), {}},
    ParseCase{"ruler", "         1111111111222222222233\n1234567890123456789012345678901\n" + Canvas::good().text(),
              {"error: icon.txt: has 33 rows; it needs exactly 32. Remove 1 rows; keep the drawing and one empty row above it.",
               "error: icon.txt:2: row 1 has 31 cells; it needs 32. Add 1 \".\" where the gap is.",
               "error: icon.txt:2: row 1 uses \"1\" at column 1, \"2\" at column 2, \"3\" at column 3, \"4\" at column 4" + kLetters}},
    ParseCase{"rulerDropped", "   1234567890 12\n" + Canvas::good().text(), {}},
    ParseCase{"shortRuler", "123456789\n" + Canvas::good().text(),
              {"error: icon.txt: has 33 rows; it needs exactly 32. Remove 1 rows; keep the drawing and one empty row above it.",
               "error: icon.txt:1: row 1 has 9 cells; it needs 32. Add 23 \".\" where the gap is.",
               "error: icon.txt:1: row 1 uses \"1\" at column 1, \"2\" at column 2, \"3\" at column 3, \"4\" at column 4" + kLetters}},
    ParseCase{"thirtyOneRows", lines(std::vector<std::string>(31, std::string(32, '.'))),
              {"error: icon.txt: has 31 rows; it needs exactly 32. Add 1 rows of 32 dots (empty rows)."}},
    ParseCase{"shortRow", withRow(4, std::string(30, '.')),
              {"error: icon.txt:5: row 5 has 30 cells; it needs 32. Add 2 \".\" where the gap is. Compare it with row 4 above."}},
    ParseCase{"longFirstRow", "\n" + withRow(0, std::string(33, '.')),
              {"error: icon.txt:2: row 1 has 33 cells; it needs 32. Remove 1 cell."}},
    ParseCase{"longerRow", withRow(2, std::string(35, '.')),
              {"error: icon.txt:3: row 3 has 35 cells; it needs 32. Remove 3 cells. Compare it with row 2 above."}},
    ParseCase{"spaceAfterBar", withRow(1, "02| " + std::string(32, '.')),
              {"error: icon.txt:2: row 2 has 33 cells; it needs 32. Remove 1 cell. Compare it with row 1 above."}},
    ParseCase{"letterPrefixIsNoPrefix", withRow(1, "a|" + std::string(30, '.')),
              {"error: icon.txt:2: row 2 uses \"a\" at column 1, \"|\" at column 2" + kLetters}},
    ParseCase{"fiveOffenders", withRow(3, "X.Y.Z\tQ.R" + std::string(23, '.')),
              {"error: icon.txt:4: row 4 uses \"X\" at column 1, \"Y\" at column 3, \"Z\" at column 5, \"\t\" at column 6" + kLetters}},
    ParseCase{"spacesAreEmpty", withRow(5, std::string(32, ' ')), {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct StyleCase {
    const char* name;
    Canvas canvas;
    std::vector<std::string> expected;
};

// Runs the drawing rules on one Canvas per StyleCase, skipping the text parser.
class IconStyle : public testing::TestWithParam<StyleCase> {};

TEST_P(IconStyle, GivesExactlyTheseFindings) {
    auto icon = GetParam().canvas.icon();
    // The empty first argument means there are no other icons to compare with, so no copy finding
    // can appear.
    EXPECT_EQ(texts(icon.styleFindings({}, "icon.txt")), GetParam().expected);
}

// Cells are placed row by row from row 6 in columns 8 to 23, so 122 cells make seven full rows
// (112) and ten cells in row 13. There is room for 23 * 16 = 368 cells; a larger count stops
// there. With the shadow added later the tones are l, s, b, d and u, just the five that the tone
// check asks for.
Canvas filledCells(int count) {
    // A compact, shaded block of exactly `count` cells centred on the box.
    Canvas c;
    int placed = 0;
    for (int r = 6; r < 29 && placed < count; ++r)
        for (int col = 8; col < 24 && placed < count; ++col, ++placed) c.set(r, col, r == 6 ? 'l' : col == 8 ? 's' : col == 23 ? 'd' : 'b');
    return c;
}

// Recolours the lowest row that has any drawing, so that the shadow check stays quiet in cases
// about something else. Empty cells are left alone, which keeps the cell count exact. On an empty
// canvas bottom stays 0 and nothing changes.
Canvas bottomRowShadow(Canvas c) {
    int bottom = 0;
    for (int r = 0; r < 32; ++r)
        if (c.rows[static_cast<std::size_t>(r)].find_first_not_of('.') != std::string::npos) bottom = r;
    for (auto& ch : c.rows[static_cast<std::size_t>(bottom)])
        if (ch != '.') ch = 'u';
    return c;
}

// Start of each expected warning; a case adds ":row" itself where the finding names a row.
const std::string W = "warning: icon.txt";
const std::string kShadow = W + ": the lowest row is not a shadow. End the drawing with one row of \"n\" or \"u\" under the object, like Quillmoor's icons.";

// Canvas calls take rows and columns from 0, findings count from 1. The size limit works on the
// unrounded share: 122 of 1024 cells (11.91%) is an error and 123 (12.01%) a warning, though both
// print 12%. The extra set(7, 9) recolours a filled cell, so the count stays 122. In "tooLarge"
// both side edges are touched but only the left is reported. In "tooBright" the 4 by 11 block adds
// 44 bright cells to 3 others, giving 47. "offCentre" spans columns 1 to 13, whose middle, 7, is
// reported as column 8.
INSTANTIATE_TEST_SUITE_P(Checks, IconStyle, testing::Values(
    StyleCase{"empty", Canvas{}, {"error: icon.txt: is empty. Draw one object that stands for what the module does."}},
    StyleCase{"tooSmall", bottomRowShadow(filledCells(122).set(7, 9, 'u')),
              {"error: icon.txt: fills 12% of the box; icons fill 18% to 70%. Draw the object larger."}},
    StyleCase{"small", bottomRowShadow(filledCells(123)), {W + ": fills 12% of the box; Quillmoor's icons fill 18% to 70%."}},
    StyleCase{"tooLarge", Canvas{}.fill(1, 27, 0, 31, 'b').fill(1, 1, 0, 31, 'l').fill(2, 27, 0, 0, 's').fill(2, 27, 31, 31, 'd').fill(28, 28, 0, 31, 'u').fill(5, 5, 5, 6, 'i'),
              {"error: icon.txt: fills 88% of the box; icons fill 18% to 70%. Draw it smaller, with empty space around it.",
               W + ": touches the left edge. Leave an empty column on each side unless it is a deliberate spark or wave."}},
    StyleCase{"rightEdge", Canvas::good().set(20, 31, 'w').set(20, 2, 'w'),
              {W + ": touches the right edge. Leave an empty column on each side unless it is a deliberate spark or wave."}},
    StyleCase{"topEdge", Canvas::good().fill(0, 7, 15, 15, 'l'),
              {W + ":1: touches the top edge. Leave the first row empty unless it is a deliberate spark or wave."}},
    StyleCase{"tooTall", Canvas::good().fill(1, 7, 15, 15, 'l').fill(28, 29, 8, 23, 'd').fill(30, 30, 7, 24, 'u'),
              {W + ": is 30 rows tall, so it cannot sit on the shared baseline (row 30). Keep the drawing within 29 rows."}},
    StyleCase{"fewTones", Canvas{}.fill(8, 27, 8, 23, 'b').fill(8, 8, 8, 23, 'l').fill(28, 28, 7, 24, 'u'),
              {W + ": uses 3 of the 8 tones. Shade it with at least 5: lit top-left edges (l, s), body (b), shaded sides (d), shadow (u or n)."}},
    StyleCase{"tooBright", Canvas::good().fill(12, 15, 10, 20, 'i'),
              {W + ": uses \"w\" and \"i\" on 47 cells (13% of the drawing). Keep the brightest tones for a few highlights, under 12%."}},
    StyleCase{"noLight", Canvas::good().fill(8, 8, 8, 23, 'b').fill(10, 10, 10, 12, 'b'),
              {W + ": uses 4 of the 8 tones. Shade it with at least 5: lit top-left edges (l, s), body (b), shaded sides (d), shadow (u or n).",
               W + ": has no light cells (i, w or l). The module's light comes from its brightest cells; add a few."}},
    StyleCase{"noShadow", Canvas::good().set(28, 12, 'b'), {W + ":29: the lowest row is not a shadow. End the drawing with one row of \"n\" or \"u\" under the object, like Quillmoor's icons."}},
    StyleCase{"checkerboard", Canvas::good().fill(14, 16, 14, 16, 'd').set(14, 15, 'b').set(15, 14, 'b').set(15, 16, 'b').set(16, 15, 'b'),
              {"error: icon.txt:15: has a checkerboard of \"d\" and \"b\" at row 15, column 15. Quillmoor's pixel art uses solid areas of one tone, never dithered patterns."}},
    StyleCase{"sixSparkles", Canvas::good().set(2, 2, 'w').set(2, 6, 'w').set(2, 10, 'w').set(2, 14, 'w').set(2, 18, 'w').set(2, 22, 'w'), {}},
    StyleCase{"sevenSparkles", Canvas::good().set(2, 2, 'w').set(2, 6, 'w').set(2, 10, 'w').set(2, 14, 'w').set(2, 18, 'w').set(2, 22, 'w').set(2, 26, 'w'),
              {W + ": has 7 single cells with nothing around them. Remove stray pixels, or keep only a few deliberate sparkles."}},
    StyleCase{"split", Canvas::good().fill(8, 27, 14, 17, '.').fill(28, 28, 14, 17, '.'),
              {W + ": is split into several separate shapes. Icons read best as one object (sparkles and steam aside)."}},
    StyleCase{"offCentre", Canvas{}.fill(8, 27, 1, 12, 'b').fill(8, 8, 1, 12, 'l').fill(9, 27, 1, 1, 's').fill(9, 27, 12, 12, 'd').set(10, 4, 'i').fill(28, 28, 1, 13, 'u'),
              {W + ": is off center (its middle is column 8). Center the object horizontally."}}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

// Moves the drawing two columns right, the furthest shift the copy measure searches, and expects a
// full match. The second reference, a small block, must not be reported, so the one finding has to
// name the right icon.
TEST(ModuleIcon, CopyCheckFindsAShiftedCopy) {
    Canvas original = Canvas::good();
    Canvas shifted;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c + 2 < 32; ++c) shifted.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c + 2)] = original.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    EXPECT_DOUBLE_EQ(shifted.icon().similarity(original.icon()), 1.0);
    auto findings = texts(shifted.icon().styleFindings({{"Quillmoor's clock", original.icon()}, {"Other", Canvas{}.fill(3, 5, 3, 5, 'b').icon()}}, "icon.txt"));
    EXPECT_EQ(findings, std::vector<std::string>{"error: icon.txt: matches Quillmoor's clock's icon (100% of cells). Draw your own object."});

    Canvas further;  // three cells away is not tried
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c + 3 < 32; ++c) further.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c + 3)] = original.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    // 0.85 is the same level that the quick rejection is tested with below.
    EXPECT_LT(further.icon().similarity(original.icon()), 0.85);
    // Two empty drawings have no drawn cells to compare; the result must be 0, not a match and not
    // 0 / 0.
    EXPECT_EQ(Canvas{}.icon().similarity(Canvas{}.icon()), 0.0);
    // An icon with a single one-letter row does not fill the grid, and must score 0 instead of
    // being read as 32 by 32.
    EXPECT_EQ(ModuleIcon{{"b"}}.similarity(original.icon()), 0.0);
}

// The copy measure as written out cell by cell: what the word-wise
// comparison and its quick rejection must agree with.
double similarityCellByCell(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    double best = 0;
    // Tries all 25 shifts of up to two cells each way and keeps the best score.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // unionCount counts cells drawn in either icon, same those with an equal tone in both.
            // Ten drawn cells of which eight agree score 0.8; shared empty space adds nothing, or
            // two small icons would look alike.
            int unionCount = 0, same = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const char av = a[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                    const int oy = y + dy, ox = x + dx;
                    // Cells beyond the edge of b read as empty, so drawn cells of a still count
                    // there. Cells of b that the shift pushes out of view are not counted at all:
                    // with dx = 2 its columns 0 and 1 are never read. The measure can therefore
                    // depend on the order of its arguments.
                    const char bv = oy >= 0 && oy < 32 && ox >= 0 && ox < 32 ? b[static_cast<std::size_t>(oy)][static_cast<std::size_t>(ox)] : '.';
                    if (av == '.' && bv == '.') continue;
                    ++unionCount;
                    if (av == bv) ++same;
                }
            // A shift where no cell is drawn has no ratio and is skipped; if that holds for all
            // shifts, best stays 0.
            if (unionCount) best = std::max(best, static_cast<double>(same) / unionCount);
        }
    return best;
}

TEST(ModuleIcon, CopyMeasureAgreesWithTheCellByCellMeasureAtEveryEdge) {
    // Random drawings, near copies moved by up to three cells (against the
    // edges too), and a few cells changed: the sizes of copy-like pairs.
    std::uint32_t seed = 12345;
    // A small linear congruential generator that relies on unsigned wraparound. The low bits of
    // such a generator repeat quickly, so the top 24 are used. With the fixed seed, a failing pair
    // number leads back to the same drawings when the same build runs again.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // The empty cell comes last, so next(9) can also pick ".", while next(3) picks only n, u or d.
    const std::string letters = "nudbsliw.";
    for (int pair = 0; pair < 400; ++pair) {
        Canvas a;
        // The block always fits: top is at most 19, and h is at most 32 - top, so the last row is
        // at most 31. The same holds for the columns.
        const int top = static_cast<int>(next(20)), left = static_cast<int>(next(20));
        const int h = 1 + static_cast<int>(next(static_cast<std::uint32_t>(32 - top))), w = 1 + static_cast<int>(next(static_cast<std::uint32_t>(32 - left)));
        for (int r = top; r < top + h; ++r)
            for (int c = left; c < left + w; ++c) a.set(r, c, letters[next(pair % 3 == 0 ? 9 : 3)]);
        // b starts as a moved by -3 to 3 cells each way. Shifts of 3 lie outside the search of 2,
        // and cells moved over an edge are lost, which exercises the borders of the comparison.
        Canvas b;
        const int dy = static_cast<int>(next(7)) - 3, dx = static_cast<int>(next(7)) - 3;
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c)
                if (r - dy >= 0 && r - dy < 32 && c - dx >= 0 && c - dx < 32) b.set(r, c, a.rows[static_cast<std::size_t>(r - dy)][static_cast<std::size_t>(c - dx)]);
        // Changes up to 29 cells, possibly hitting one twice or clearing it, which spreads the
        // scores below a perfect match.
        for (int k = static_cast<int>(next(30)); k > 0; --k) b.set(static_cast<int>(next(32)), static_cast<int>(next(32)), letters[next(9)]);

        const auto pa = ModuleIcon::planes(a.icon().grid()), pb = ModuleIcon::planes(b.icon().grid());
        const double expected = similarityCellByCell(a.rows, b.rows);
        // Exact equality of doubles is intended: both sides should divide the same two whole
        // numbers, so any difference means a miscounted cell.
        EXPECT_EQ(ModuleIcon::similarity(pa, pb), expected) << pair;
        // The order is swapped on both sides because the two directions can score differently.
        EXPECT_EQ(ModuleIcon::similarity(pb, pa), similarityCellByCell(b.rows, a.rows)) << pair;
        // The quick rejection is held to one direction only. It must not reject a pair that
        // reaches 0.85, but it may answer false for a pair that falls short, which merely costs a
        // full comparison.
        if (expected >= 0.85) { EXPECT_FALSE(ModuleIcon::cannotReach(pa, pb, 0.85)) << pair; }
    }
    // A cell outside the palette is compared as a cell of its own.
    Canvas odd = Canvas::good().set(12, 12, 'x');
    EXPECT_EQ(odd.icon().similarity(Canvas::good().icon()), similarityCellByCell(odd.rows, Canvas::good().rows));
    // The other drawing is empty, so the real score is 0, yet the expected answer is still false:
    // the rejection must not decide here.
    EXPECT_FALSE(ModuleIcon::cannotReach(ModuleIcon::planes(odd.icon().grid()), ModuleIcon::planes(Canvas{}.icon().grid()), 0.85));
}

// The baseline is row 29 from 0, which findings call row 30. A block in rows 10 to 25 moves down
// 4, so its top lands on row 14 and row 13 is empty. A drawing that fills the full height, or none
// at all, must come back unchanged.
TEST(ModuleIcon, BaselineMove) {
    Canvas high = Canvas{}.fill(10, 25, 10, 20, 'b');
    ModuleIcon moved = high.icon().onBaseline();
    EXPECT_EQ(moved.rows[29], std::string(10, '.') + std::string(11, 'b') + std::string(11, '.'));
    EXPECT_EQ(moved.rows[13], std::string(32, '.'));
    EXPECT_EQ(moved.rows[14], moved.rows[29]);
    Canvas full = Canvas{}.fill(0, 31, 5, 5, 'b');
    EXPECT_EQ(full.icon().onBaseline(), full.icon());
    EXPECT_EQ(Canvas{}.icon().onBaseline(), Canvas{}.icon());
}

TEST(ModuleIcon, StatsAndTones) {
    EXPECT_EQ(Canvas{}.icon().stats(), "empty");
    // 20 of 1024 cells is 1.95% and shows as 1%, so stats() drops the fraction, whereas the size
    // finding above shows 11.91% as 12%. The bright share is taken from the drawn cells, 10 of 20,
    // not from the whole box.
    EXPECT_EQ(Canvas{}.fill(0, 0, 0, 9, 'w').fill(1, 1, 0, 9, 'b').icon().stats(), "fills 1%, 2 tones, bright 50%");
    // Tones run from 1 for the darkest to 8 for the brightest; 0 covers both empty and unknown
    // letters, and upper case is unknown.
    EXPECT_EQ(ModuleIcon::tone("n"), 1);
    EXPECT_EQ(ModuleIcon::tone("w"), 8);
    EXPECT_EQ(ModuleIcon::tone("."), 0);
    EXPECT_EQ(ModuleIcon::tone("B"), 0);
}

}  // namespace
