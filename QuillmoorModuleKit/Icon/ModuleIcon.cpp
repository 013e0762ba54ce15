/*
 * Turns the text of a drawn icon into rows of tone letters, judges the drawing and measures how
 * much of it recurs in another icon. parse() hands back an icon only when it found no errors.
 * styleFindings() works on a Grid, where a cell is one number, and compares icons through Planes,
 * bit words built from that Grid: cannotReach() rules out hopeless pairs cheaply and similarity()
 * measures the rest. The letter order runs through palette(), tone(), paletteIndex() and the bit
 * planes, so these have to change together.
 */
#include "QuillmoorModuleKit/Icon/ModuleIcon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "QuillmoorModuleKit/Text/UnicodeText.h"

namespace T = QuillModuleText;
using Severity = ModuleFinding::Severity;

// tone() returns the position in this list, and paletteIndex() repeats the order as a string. A
// ninth letter would not fit the Planes, whose three tone words hold positions 0 to 7 and whose
// letterCounts has eight entries.
const std::vector<std::string>& ModuleIcon::palette() {
    static const std::vector<std::string> letters{"n", "u", "d", "b", "s", "l", "i", "w"};
    return letters;
}

const std::vector<std::pair<std::string, std::string>>& ModuleIcon::roles() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"n", "night: the deepest shadow, screens, the contact shadow"},
        {"u", "dusk: deep shadow, the contact shadow"},
        {"d", "deep: shaded sides, right and bottom edges"},
        {"b", "blue: the body color"},
        {"s", "sheen: soft lit faces"},
        {"l", "light: lit top and left edges"},
        {"i", "ice: bright highlights, the module's light"},
        {"w", "white: the few brightest glints only"},
    };
    return table;
}

// Returns 1 for "n" up to 8 for "w", so 0 stays free for a cell that is not a letter. The empty
// cell "." gives 0 too, which is why parse() tests for it separately.
int ModuleIcon::tone(std::string_view letter) {
    const auto& p = palette();
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == letter) return static_cast<int>(i) + 1;
    return 0;
}

std::vector<std::vector<std::string>> ModuleIcon::cells() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(T::graphemes(row));
    return out;
}

namespace {

// Setting the top bit keeps the hash of a longer or non-ASCII cluster apart from 0, the empty
// cell, and from the ASCII codes below 128. Two clusters may share a hash and then compare as
// equal; the palette letters cannot, being their own codes.
uint32_t codeOf(const std::string& cell) {
    if (cell == ".") return 0;
    if (cell.size() == 1 && static_cast<unsigned char>(cell[0]) < 0x80) return static_cast<unsigned char>(cell[0]);
    uint32_t h = 2166136261u;
    for (unsigned char c : cell) h = (h ^ c) * 16777619u;
    return h | 0x80000000u;
}

// In such a row one byte is one cell, so grid() can skip the cluster split. A carriage return
// rules the row out because CR followed by LF is a single grapheme cluster, which would make two
// bytes one cell.
bool isAsciiRow(const std::string& row) {
    for (unsigned char c : row)
        if (c >= 0x80 || c == '\r') return false;
    return true;
}

bool isBlank(std::string_view line) {
    for (char32_t c : T::codePoints(line))
        if (!T::isWhitespace(c)) return false;
    return true;
}

std::string trimWhitespace(std::string_view line) {
    auto cps = T::codePoints(line);
    std::size_t b = 0, e = cps.size();
    while (b < e && T::isWhitespace(cps[b])) ++b;
    while (e > b && T::isWhitespace(cps[e - 1])) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) out += T::fromCodePoint(cps[i]);
    return out;
}

}  // namespace

// Clips to 32 by 32 and leaves missing cells at 0, so an icon of odd shape still gives a full
// grid. rowCount keeps the uncut number of rows; similarity() needs it to tell a true 32-row icon
// from a clipped or padded one.
ModuleIcon::Grid ModuleIcon::grid() const {
    Grid g;
    g.rowCount = static_cast<int>(rows.size());
    int r = 0;
    for (const auto& row : rows) {
        if (r >= 32) break;
        if (isAsciiRow(row)) {
            int n = std::min<int>(32, static_cast<int>(row.size()));
            for (int c = 0; c < n; ++c)
                g.cell[static_cast<std::size_t>(r * 32 + c)] = row[static_cast<std::size_t>(c)] == '.' ? 0 : static_cast<unsigned char>(row[static_cast<std::size_t>(c)]);
        } else {
            auto cs = T::graphemes(row);
            int n = std::min<int>(32, static_cast<int>(cs.size()));
            for (int c = 0; c < n; ++c) g.cell[static_cast<std::size_t>(r * 32 + c)] = codeOf(cs[static_cast<std::size_t>(c)]);
        }
        ++r;
    }
    return g;
}

// MARK: - Parsing

ModuleIcon::ParseResult ModuleIcon::parse(std::string_view text, const std::string& file) {
    // The steps build on one another: line ends, numbered lines, blank edges, ruler, row prefixes,
    // then the counts. Because an icon is handed out only while findings is empty, it has exactly
    // 32 rows of 32 cells, each a palette letter or ".".
    ParseResult result;
    auto add = [&](std::optional<int64_t> line, std::string message) {
        result.findings.push_back(ModuleFinding{Severity::error, file, line, std::nullopt, std::move(message)});
    };
    if (static_cast<int64_t>(text.size()) > ModuleLimits::iconBytes) {
        add(std::nullopt, "is too large. It must be 32 lines of 32 characters.");
        return result;
    }
    // CR LF and a lone CR both become one LF, so a line break counts once in the line numbers and
    // no CR is left over to count as a cell.
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            normalised += text[i];
        }
    }
    struct Line {
        std::string text;
        int64_t number;
    };
    std::vector<Line> lines;
    {
        std::size_t start = 0;
        int64_t number = 1;
        // Runs one step past the end so that a last line without a line feed is taken too. Text
        // that ends in a line feed yields an extra empty line, which the trimming of blank lines
        // removes.
        for (std::size_t i = 0; i <= normalised.size(); ++i) {
            if (i == normalised.size() || normalised[i] == '\n') {
                lines.push_back({normalised.substr(start, i - start), number++});
                start = i + 1;
            }
        }
    }
    while (!lines.empty() && isBlank(lines.back().text)) lines.pop_back();
    // Blank edges go, but the remaining lines keep the number they had in the file. A row of dots
    // is not blank, so drawn empty rows survive.
    std::size_t first = 0;
    while (first < lines.size() && isBlank(lines[first].text)) ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    if (!lines.empty()) {
        std::string trimmed = trimWhitespace(lines.front().text);
        // A first line of at least 10 characters, made of digits, spaces and bars, is taken for a
        // column ruler and dropped, such as "01234567890123". The minimum protects a first row of
        // "01|" and 32 spaces: trimmed, it has 3 characters and stays.
        bool ruler = T::graphemeCount(trimmed) >= 10;
        for (char32_t c : T::codePoints(trimmed))
            if (!(T::isDigit(c) || c == U' ' || c == U'|')) ruler = false;
        if (ruler) lines.erase(lines.begin());
    }

    std::vector<std::vector<std::string>> rows;
    for (const Line& line : lines) {
        std::string row = line.text;
        // Cuts off a row number: in "07|...." the text before the first bar is digits, so the row
        // starts after it. In "b|b" a letter comes first, nothing is cut, and the bar is reported
        // below as a cell that does not draw.
        if (auto bar = row.find('|'); bar != std::string::npos) {
            bool prefix = true;
            for (char32_t c : T::codePoints(std::string_view(row).substr(0, bar)))
                if (!(T::isDigit(c) || c == U' ')) prefix = false;
            if (prefix) row = row.substr(bar + 1);
        }
        std::vector<std::string> cells = T::graphemes(row);
        for (auto& c : cells)
            if (c == " ") c = ".";
        rows.push_back(std::move(cells));
    }

    const auto R = static_cast<int64_t>(rows.size());
    if (R != 32) {
        std::string message = "has " + std::to_string(R) + " rows; it needs exactly 32. ";
        if (R > 32) message += "Remove " + std::to_string(R - 32) + " rows; keep the drawing and one empty row above it.";
        else message += "Add " + std::to_string(32 - R) + " rows of 32 dots (empty rows).";
        add(std::nullopt, message);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& cells = rows[i];
        const int64_t r = static_cast<int64_t>(i) + 1;
        const int64_t C = static_cast<int64_t>(cells.size());
        if (C != 32) {
            std::string message = "row " + std::to_string(r) + " has " + std::to_string(C) + " cells; it needs 32. ";
            if (C < 32) message += "Add " + std::to_string(32 - C) + " \".\" where the gap is.";
            else message += "Remove " + std::to_string(C - 32) + (C - 32 == 1 ? " cell." : " cells.");
            if (i > 0) message += " Compare it with row " + std::to_string(r - 1) + " above.";
            add(lines[i].number, message);
        }
        std::vector<std::string> offenders;
        for (std::size_t k = 0; k < cells.size(); ++k)
            if (cells[k] != "." && tone(cells[k]) == 0)
                offenders.push_back("\"" + cells[k] + "\" at column " + std::to_string(k + 1));
        if (!offenders.empty()) {
            std::string listed;
            for (std::size_t k = 0; k < offenders.size() && k < 4; ++k) {
                if (k) listed += ", ";
                listed += offenders[k];
            }
            add(lines[i].number, "row " + std::to_string(r) + " uses " + listed +
                                     ". Only these letters draw: n u d b s l i w (dark to bright), and \".\" for empty.");
        }
    }
    if (result.findings.empty()) {
        ModuleIcon icon;
        for (const auto& cells : rows) {
            std::string row;
            for (const auto& c : cells) row += c;
            icon.rows.push_back(std::move(row));
        }
        result.icon = std::move(icon);
    }
    return result;
}

// MARK: - Style

std::vector<ModuleFinding> ModuleIcon::styleFindings(const std::vector<Reference>& others,
                                                     const std::string& file) const {
    // Findings add up, except that an empty drawing ends the work at once. Their line numbers are
    // rows of the drawing counted from 1, as an icon keeps no trace of the text it was parsed
    // from.
    std::vector<ModuleFinding> out;
    auto add = [&](Severity s, std::optional<int64_t> line, std::string message) {
        out.push_back(ModuleFinding{s, file, line, std::nullopt, std::move(message)});
    };
    const Grid g = grid();
    const auto all = cells();
    auto text = [&](int r, int c) -> std::string {
        if (r < static_cast<int>(all.size()) && c < static_cast<int>(all[static_cast<std::size_t>(r)].size()))
            return all[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        return ".";
    };

    // left and top start past the last index, right and bottom before the first, so the first
    // filled cell sets all four. They mean something only when F is above 0, which the early
    // return below ensures; the later divisions by F depend on it too.
    int F = 0, left = 32, right = -1, top = 32, bottom = -1;
    std::set<uint32_t> letters;
    int bright = 0;
    bool anyLight = false;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            uint32_t v = g.at(r, c);
            if (!v) continue;
            ++F;
            letters.insert(v);
            left = std::min(left, c);
            right = std::max(right, c);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            if (v == 'w' || v == 'i') ++bright;
            if (v == 'l') anyLight = true;
        }
    if (F == 0) {
        add(Severity::error, std::nullopt, "is empty. Draw one object that stands for what the module does.");
        return out;
    }
    // Out of 1024 cells, fewer than 123 or at least 820 is an error, while 123 to 184 and 717 to
    // 819 warn. For example, 150 cells are 14.6%, shown as 15%, and give a warning.
    const double fill = F / 1024.0;
    const long p = std::lround(fill * 100.0);
    if (fill < 0.12 || fill > 0.8) {
        add(Severity::error, std::nullopt,
            "fills " + std::to_string(p) + "% of the box; icons fill 18% to 70%. " +
                (fill < 0.12 ? "Draw the object larger." : "Draw it smaller, with empty space around it."));
    } else if (fill < 0.18 || fill > 0.7) {
        add(Severity::warning, std::nullopt, "fills " + std::to_string(p) + "% of the box; Quillmoor's icons fill 18% to 70%.");
    }
    if (left == 0 || right == 31)
        add(Severity::warning, std::nullopt,
            std::string("touches the ") + (left == 0 ? "left" : "right") +
                " edge. Leave an empty column on each side unless it is a deliberate spark or wave.");
    if (top == 0)
        add(Severity::warning, 1, "touches the top edge. Leave the first row empty unless it is a deliberate spark or wave.");
    // onBaseline() puts the lowest row at index 29. A drawing of 29 rows then starts at index 1
    // and leaves the first row empty; one of 30 rows would start at index 0.
    const int h = bottom - top + 1;
    if (h >= baselineRow + 1)
        add(Severity::warning, std::nullopt,
            "is " + std::to_string(h) + " rows tall, so it cannot sit on the shared baseline (row " +
                std::to_string(baselineRow + 1) + "). Keep the drawing within " + std::to_string(baselineRow) + " rows.");
    const auto t = letters.size();
    if (t <= 4)
        add(Severity::warning, std::nullopt,
            "uses " + std::to_string(t) + " of the 8 tones. Shade it with at least 5: lit top-left edges (l, s), body "
                                          "(b), shaded sides (d), shadow (u or n).");
    // The limit grows with the drawing: of 300 filled cells, 36 bright ones pass and 37 warn.
    if (bright > 0.12 * F)
        add(Severity::warning, std::nullopt,
            "uses \"w\" and \"i\" on " + std::to_string(bright) + " cells (" + std::to_string(bright * 100 / F) +
                "% of the drawing). Keep the brightest tones for a few highlights, under 12%.");
    if (bright == 0 && !anyLight)
        add(Severity::warning, std::nullopt,
            "has no light cells (i, w or l). The module's light comes from its brightest cells; add a few.");
    for (int c = 0; c < 32; ++c) {
        uint32_t v = g.at(bottom, c);
        if (v && v != 'n' && v != 'u') {
            add(Severity::warning, bottom + 1,
                "the lowest row is not a shadow. End the drawing with one row of \"n\" or \"u\" under the object, like "
                "Quillmoor's icons.");
            break;
        }
    }
    // Looks for a 3 by 3 window in which two tones alternate, such as "bdb", "dbd", "bdb". Its
    // corner stops at index 29 so that the window stays inside the grid. Both tones must be
    // filled, so a tone alternating with empty cells is not reported. The first hit ends the
    // search.
    bool dithered = false;
    for (int r = 0; r <= 29 && !dithered; ++r)
        for (int c = 0; c <= 29 && !dithered; ++c) {
            uint32_t a = g.at(r, c), b = g.at(r, c + 1);
            if (a == b || !a || !b) continue;
            bool match = true;
            for (int dy = 0; dy < 3 && match; ++dy)
                for (int dx = 0; dx < 3 && match; ++dx)
                    if (g.at(r + dy, c + dx) != ((dx + dy) % 2 == 0 ? a : b)) match = false;
            if (match) {
                dithered = true;
                add(Severity::error, r + 1,
                    "has a checkerboard of \"" + text(r, c) + "\" and \"" + text(r, c + 1) + "\" at row " +
                        std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                        ". Quillmoor's pixel art uses solid areas of one tone, never dithered patterns.");
            }
        }
    // The bounds test lets the loops below look at neighbours along the edges. Without it, row 5,
    // column -1 would read index 159, the last cell of row 4.
    auto filled = [&](int r, int c) { return r >= 0 && r < 32 && c >= 0 && c < 32 && g.at(r, c) != 0; };
    int stray = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            if (!filled(r, c)) continue;
            bool neighbour = false;
            for (int dy = -1; dy <= 1 && !neighbour; ++dy)
                for (int dx = -1; dx <= 1 && !neighbour; ++dx)
                    if ((dy || dx) && filled(r + dy, c + dx)) neighbour = true;
            if (!neighbour) ++stray;
        }
    if (stray >= 7)
        add(Severity::warning, std::nullopt,
            "has " + std::to_string(stray) +
                " single cells with nothing around them. Remove stray pixels, or keep only a few deliberate sparkles.");
    {
        // Flood fill over the eight neighbours of a cell, with an explicit stack. A cell is marked
        // when it is pushed, not when it is popped; otherwise several neighbours could push it and
        // it would be counted more than once.
        std::array<bool, 1024> seen{};
        int largest = 0;
        std::vector<int> stack;
        for (int start = 0; start < 1024; ++start) {
            if (seen[static_cast<std::size_t>(start)] || !g.cell[static_cast<std::size_t>(start)]) continue;
            int count = 0;
            stack.assign(1, start);
            seen[static_cast<std::size_t>(start)] = true;
            while (!stack.empty()) {
                int at = stack.back();
                stack.pop_back();
                ++count;
                int r = at / 32, c = at % 32;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int rr = r + dy, cc = c + dx;
                        if (!filled(rr, cc)) continue;
                        auto idx = static_cast<std::size_t>(rr * 32 + cc);
                        if (!seen[idx]) {
                            seen[idx] = true;
                            stack.push_back(static_cast<int>(idx));
                        }
                    }
            }
            largest = std::max(largest, count);
        }
        if (static_cast<double>(largest) / F < 0.6)
            add(Severity::warning, std::nullopt,
                "is split into several separate shapes. Icons read best as one object (sparkles and steam aside).");
    }
    // Takes the middle of the outline box, not the weight of the cells. Columns 0 to 31 have their
    // middle at 15.5; a drawing from column 2 to 21 has 11.5, which is 4 off and is reported as
    // column 13.
    const double m = (left + right) / 2.0;
    if (std::fabs(m - 15.5) > 3.0)
        add(Severity::warning, std::nullopt,
            "is off center (its middle is column " + std::to_string(std::lround(m) + 1) +
                "). Center the object horizontally.");
    const Planes own = planes(g);
    for (const Reference& other : others) {
        // Holds the planes made on the spot for a reference that brought none. It has to live as
        // long as theirs, which may refer into it.
        std::optional<Planes> made;
        if (!other.planes) made = planes(other.icon.grid());
        const Planes& theirs = other.planes ? *other.planes : *made;
        // The share has to equal the one tested below. A higher one would skip pairs that the test
        // would report; a lower one would only send more pairs through the full comparison.
        if (cannotReach(own, theirs, 0.85)) continue;
        double s = similarity(own, theirs);
        if (s >= 0.85)
            add(Severity::error, std::nullopt,
                "matches " + other.name + "'s icon (" + std::to_string(static_cast<int>(s * 100.0)) +
                    "% of cells). Draw your own object.");
    }
    return out;
}

// MARK: - Similarity, baseline, summary

double ModuleIcon::similarity(const ModuleIcon& other) const { return similarity(grid(), other.grid()); }

namespace {

// Cell by cell, for grids with cells outside the palette.
double gridSimilarity(const ModuleIcon::Grid& a, const ModuleIcon::Grid& b) {
    // Tries the 25 offsets of up to two cells each way and keeps the best share of equal cells, so
    // a nudged copy is still found. Cells of b that move outside count as empty. Two empty grids
    // form no union and give 0.
    double best = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int unionCount = 0, same = 0;
            for (int y = 0; y < 32; ++y) {
                int oy = y + dy;
                bool rowInside = oy >= 0 && oy < 32;
                const uint32_t* ar = &a.cell[static_cast<std::size_t>(y * 32)];
                for (int x = 0; x < 32; ++x) {
                    uint32_t av = ar[x];
                    int ox = x + dx;
                    uint32_t bv = (rowInside && ox >= 0 && ox < 32) ? b.cell[static_cast<std::size_t>(oy * 32 + ox)] : 0;
                    if (av | bv) {
                        ++unionCount;
                        if (av == bv) ++same;
                    }
                }
            }
            if (unionCount >= 1) best = std::max(best, static_cast<double>(same) / unionCount);
        }
    return best;
}

int paletteIndex(uint32_t code) {
    static constexpr char letters[] = "nudbsliw";
    for (int i = 0; i < 8; ++i)
        if (code == static_cast<unsigned char>(letters[i])) return i;
    return -1;
}

}  // namespace

double ModuleIcon::similarity(const Grid& a, const Grid& b) { return similarity(planes(a), planes(b)); }

// The letter "n" has position 0 and sets no tone bit, so filled is what tells it from an empty
// cell. "b" has position 3 and sets planes 0 and 1.
ModuleIcon::Planes ModuleIcon::planes(const Grid& grid) {
    Planes p;
    p.rowCount = grid.rowCount;
    p.grid = grid;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t code = grid.at(y, x);
            if (code == 0) continue;
            const int index = paletteIndex(code);
            // A cell outside the palette enters neither the words nor the counts. They are then
            // incomplete, and paletteOnly sends similarity() back to the stored grid.
            if (index < 0) {
                p.paletteOnly = false;
                continue;
            }
            const uint32_t bit = 1u << x;
            p.filled[static_cast<std::size_t>(y)] |= bit;
            for (std::size_t plane = 0; plane < 3; ++plane)
                if (index & (1 << plane)) p.tone[plane][static_cast<std::size_t>(y)] |= bit;
            ++p.letterCounts[static_cast<std::size_t>(index)];
            ++p.cellCount;
            ++p.rowCells[static_cast<std::size_t>(y)];
            if (x >= 2 && x <= 29) ++p.innerCells[static_cast<std::size_t>(y)];
        }
    return p;
}

// True is a proof that the share is out of reach; false only means that the full comparison has to
// decide. Icons with incomplete counts therefore get false.
bool ModuleIcon::cannotReach(const Planes& receiver, const Planes& other, double share) {
    if (!receiver.paletteOnly || !other.paletteOnly || receiver.rowCount != 32 || other.rowCount != 32) return false;
    // Every receiver cell is in the union, and a cell can only match one of
    // the other's cells of the same letter.
    int bound = 0;
    // A receiver of 300 cells needs 255 matches for a share of 0.85. If the smaller letter counts
    // add up to 240, no offset can get there.
    for (std::size_t i = 0; i < 8; ++i) bound += std::min(receiver.letterCounts[i], other.letterCounts[i]);
    if (static_cast<double>(bound) < share * static_cast<double>(receiver.cellCount)) return true;
    // Row by row at each vertical offset: no more cells match than the
    // fewer of the two rows holds, and the union holds at least the more of
    // the receiver's row and the other's cells that no sideways offset moves out.
    for (int dy = -2; dy <= 2; ++dy) {
        int most = 0, least = 0;
        for (int y = 0; y < 32; ++y) {
            const int own = receiver.rowCells[static_cast<std::size_t>(y)];
            const int oy = y + dy;
            if (oy < 0 || oy > 31) {
                least += own;
                continue;
            }
            most += std::min(own, other.rowCells[static_cast<std::size_t>(oy)]);
            least += std::max(own, other.innerCells[static_cast<std::size_t>(oy)]);
        }
        if (least > 0 && static_cast<double>(most) >= share * static_cast<double>(least)) return false;
    }
    return true;
}

// The two sides have different roles: the cells of a count at each offset, while cells of b that
// slide past an edge drop out of the union. Swapping the arguments can change the result.
double ModuleIcon::similarity(const Planes& a, const Planes& b) {
    if (a.rowCount != 32 || b.rowCount != 32) return 0;
    if (!a.paletteOnly || !b.paletteOnly) return gridSimilarity(a.grid, b.grid);
    double best = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Bit x of a shifted word is the other's cell at column x + dx;
            // what moves past either edge is empty.
            auto shifted = [dx](uint32_t word) { return dx >= 0 ? word >> dx : word << -dx; };
            int unionCount = 0, same = 0;
            for (std::size_t y = 0; y < 32; ++y) {
                const int oy = static_cast<int>(y) + dy;
                const uint32_t af = a.filled[y];
                if (oy < 0 || oy > 31) {
                    unionCount += std::popcount(af);
                    continue;
                }
                const auto o = static_cast<std::size_t>(oy);
                const uint32_t bf = shifted(b.filled[o]);
                unionCount += std::popcount(af | bf);
                // A bit is set where two palette positions differ in at least one plane: "b" (011)
                // against "s" (100) differs in all three. "n" against an empty cell shows no
                // difference, so the count below also asks that both cells are filled.
                const uint32_t differ = (a.tone[0][y] ^ shifted(b.tone[0][o])) | (a.tone[1][y] ^ shifted(b.tone[1][o])) |
                                        (a.tone[2][y] ^ shifted(b.tone[2][o]));
                same += std::popcount(af & bf & ~differ);
            }
            if (unionCount >= 1) best = std::max(best, static_cast<double>(same) / unionCount);
        }
    return best;
}

// The planes are made before icon is moved from; the other way round, grid() would read a
// moved-from icon. Copies of the reference share them through the pointer.
ModuleIconReference ModuleIconReference::make(std::string name, ModuleIcon icon) {
    auto planes = std::make_shared<const ModuleIcon::Planes>(ModuleIcon::planes(icon.grid()));
    return {std::move(name), std::move(icon), std::move(planes)};
}

// Shifts the drawing as a whole: with its lowest filled row at index 25, the shift is 4. A drawing
// that would lose its top stays as it is: rows 1 to 31 would need a shift of -2 and start at -1.
ModuleIcon ModuleIcon::onBaseline() const {
    if (rows.empty()) return *this;
    const auto all = cells();
    int top = -1, bottom = -1;
    for (int r = 0; r < static_cast<int>(all.size()); ++r)
        for (const auto& c : all[static_cast<std::size_t>(r)])
            if (c != ".") {
                if (top < 0) top = r;
                bottom = r;
                break;
            }
    if (bottom < 0) return *this;
    const int shift = baselineRow - bottom;
    if (shift == 0 || top + shift < 0) return *this;
    ModuleIcon moved;
    // A moved icon has 32 rows whatever the source had. Rows that land outside hold no drawing,
    // since top stays at 0 or below it on the page.
    moved.rows.assign(32, std::string(32, '.'));
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        int to = y + shift;
        if (to >= 0 && to <= 31) moved.rows[static_cast<std::size_t>(to)] = rows[static_cast<std::size_t>(y)];
    }
    return moved;
}

// Percentages are cut, not rounded: 180 filled cells are 17.6% and show as 17%, where
// styleFindings() rounds to 18%. The test for an empty drawing has to come before the division by
// F.
std::string ModuleIcon::stats() const {
    int F = 0, bright = 0;
    std::set<std::string> letters;
    for (const auto& row : cells())
        for (const auto& c : row) {
            if (c == ".") continue;
            ++F;
            letters.insert(c);
            if (c == "w" || c == "i") ++bright;
        }
    if (F == 0) return "empty";
    return "fills " + std::to_string(F * 100 / 1024) + "%, " + std::to_string(letters.size()) + " tones, bright " +
           std::to_string(bright * 100 / F) + "%";
}
