/*
 * Draws solid shapes as tone levels into a Canvas, then turns the finished canvas into ramp
 * pixels. The shapes are built from fill, stamp and walk, which write through Canvas::set, so the
 * last write to a cell wins and the order of calls inside a shape matters. Lines and the cable's
 * moving dots share walk, which keeps the dots on the drawn line. The last step is pixels(), which
 * goes through levels() to get whole ramp indexes.
 */
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

#include "QuillmoorTokens/SolidRamp.h"

#include <algorithm>
#include <cmath>

namespace SolidScene {

// Differs from std::round on negative halves: -0.5 gives 0 here, not -1, so a shape keeps its form
// when it slides across the left or top edge.
int round(double value) { return static_cast<int>(std::floor(value + 0.5)); }

void plot(Canvas& canvas, double x, double y, float level) { canvas.set(round(x), round(y), level); }

void stamp(Canvas& canvas, const std::vector<std::string>& rows, int x, int y, const std::map<char, float>& levels) {
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // A character without an entry in the map is see-through: the cell keeps what was
            // drawn before.
            if (auto it = levels.find(rows[r][c]); it != levels.end()) {
                canvas.set(x + static_cast<int>(c), y + static_cast<int>(r), it->second);
            }
        }
    }
}

void disc(Canvas& canvas, double cx, double cy, double r, float level) {
    for (int row = static_cast<int>(std::floor(cy - r - 1)); row <= cy + r + 1; ++row) {
        for (int col = static_cast<int>(std::floor(cx - r - 1)); col <= cx + r + 1; ++col) {
            // Measures from the cell's centre, hence the 0.5. A disc at (0.5, 0.5) with radius 1
            // covers five cells, a plus shape.
            if (std::hypot(col + 0.5 - cx, row + 0.5 - cy) <= r) canvas.set(col, row, level);
        }
    }
}

namespace {

// Visits the cells of each segment, both ends included, stepping along its longer axis so that no
// gap opens between whole-number points. The visitor gets the segment's number, counted from 1,
// and the step within it. An inner joint is therefore visited twice, as an end and as a start.
template <typename Visit>
void walk(const std::vector<Point>& pts, Visit visit) {
    for (size_t k = 1; k < pts.size(); ++k) {
        const Point a = pts[k - 1], b = pts[k];
        const int n = static_cast<int>(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
        // A segment of zero length still makes one visit, and this keeps that visit from dividing
        // by zero.
        const int steps = std::max(n, 1);
        for (int i = 0; i <= n; ++i) {
            visit(k, i, round(a.x + (b.x - a.x) * i / steps), round(a.y + (b.y - a.y) * i / steps));
        }
    }
}

void fill(Canvas& c, int x0, int x1, int y0, int y1, float level) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
    }
}

}  // namespace

void polyline(Canvas& canvas, const std::vector<Point>& pts, float level) {
    if (pts.size() < 2) return;
    walk(pts, [&](size_t, int, int x, int y) { canvas.set(x, y, level); });
}

std::vector<Cell> points(const std::vector<Point>& along) {
    std::vector<Cell> out;
    if (along.size() < 2) return out;
    walk(along, [&](size_t segment, int i, int x, int y) {
        // Drops the repeated joint at the start of later segments. The cable's segments take 3, 3,
        // 7, 2 and 10 steps, which with the first cell makes 26 cells.
        if (segment > 1 && i == 0) return;
        out.push_back({x, y});
    });
    return out;
}

void glowBar(Canvas& canvas, int left, int right, int row, int spread, double intensity) {
    const int start = left - spread + 1, end = right + spread - 1;
    if (start >= end) return;
    const double m = (start + end) / 2.0;
    const double s = std::clamp((intensity - 1) / 1.5, 0.0, 1.0);
    // Half the width of the bright middle: none at intensity 1 or less, the whole bar from 2.5.
    // For 8 to 72 with spread 3 at 1.25, the bar spans columns 6 to 73, s is 1/6 and half is 6, so
    // columns 34 to 45 get level 2.
    const int half = round(s * (end - start) * 0.5);
    for (int col = start; col < end; ++col) {
        const float level = std::fabs(col + 0.5 - m) < half ? 2.0f : 1.0f;
        if (canvas.at(col, row) < level && col >= 0 && col < canvas.width) canvas.set(col, row, level);
    }
}

// The right bound is exclusive. The lid narrows upwards by 0.42 of its height on each side, so a
// height of 13 gives an inset of 5. A height of 0 skips the lid loop and with it the division, and
// the deck then covers the top edge line.
void laptop(Canvas& canvas, int left, int right, int baseline, int lidHeight) {
    const int inset = round(lidHeight * 0.42);
    const int top = baseline - lidHeight;
    for (int y = top; y <= baseline - 1; ++y) {
        const double f = static_cast<double>(y - top) / lidHeight;
        const int xl = round(left + inset - f * inset);
        const int xr = round(right - inset + f * inset);
        for (int x = xl; x <= xr - 1; ++x) canvas.set(x, y, 2);
        // Only the left slope gets the brighter edge; the right one stays at the lid's level 2.
        canvas.set(xl, y, 3);
    }
    for (int x = left + inset; x <= right - inset - 1; ++x) canvas.set(x, top, 3);
    if (right > left) {
        fill(canvas, left, right - 1, baseline, baseline, 4);
        fill(canvas, left, right - 1, baseline + 1, baseline + 2, 3);
    }
    fill(canvas, left + 1, right - 2, baseline + 3, baseline + 3, 2);
    const double c = (left + right) / 2.0;
    // The notch is ten cells wide and must follow the deck fill, which would otherwise cover it.
    fill(canvas, round(c - 5), round(c + 5) - 1, baseline + 1, baseline + 1, 2);
}

void screen(Canvas& canvas, int left, int right, int top, int bottom, float level) {
    for (int y = top; y <= bottom - 1; ++y) {
        for (int x = left; x <= right - 1; ++x) {
            int dx = x < left + 2 ? left + 2 - x : x > right - 3 ? x - (right - 3) : 0;
            int dy = y < top + 2 ? top + 2 - y : y > bottom - 3 ? y - (bottom - 3) : 0;
            // Rounds the corners: of the four cells in each two-by-two corner, three are skipped
            // and the innermost, with dx and dy both 1, stays.
            if (dx && dy && dx + dy >= 3) continue;
            canvas.set(x, y, 2);
        }
    }
    fill(canvas, left + 2, right - 3, top, top, 3);
    // The face leaves a frame of two cells at the top and sides but one row at the bottom, as the
    // body ends at bottom - 1.
    fill(canvas, left + 2, right - 3, top + 2, bottom - 2, level);
    const int c = static_cast<int>((left + right) / 2.0 + 0.5);
    fill(canvas, left - 4, right + 3, bottom, bottom, 4);
    fill(canvas, left - 4, right + 3, bottom + 1, bottom + 1, 3);
    fill(canvas, left - 3, right + 2, bottom + 2, bottom + 2, 2);
    fill(canvas, c - 6, c + 5, bottom + 1, bottom + 1, 2);
}

void charger(Canvas& canvas, bool lit) {
    fill(canvas, 100, 104, 23, 46, 2);
    fill(canvas, 99, 99, 24, 45, 2);
    fill(canvas, 105, 105, 24, 45, 2);
    fill(canvas, 100, 104, 23, 23, 3);
    fill(canvas, 99, 99, 24, 45, 3);
    fill(canvas, 97, 99, 31, 31, 3);
    fill(canvas, 97, 99, 37, 37, 3);
    for (int y = 28; y <= 44; ++y) {
        for (int x = 86; x <= 97; ++x) {
            // Leaves out the two right corners. The left ones are rounded by column 85, which runs
            // only from row 29 to 43.
            if ((x == 97 && y == 28) || (x == 97 && y == 44)) continue;
            canvas.set(x, y, 4);
        }
    }
    fill(canvas, 85, 85, 29, 43, 4);
    fill(canvas, 86, 96, 28, 28, 5);
    fill(canvas, 85, 85, 29, 43, 5);
    fill(canvas, 86, 96, 44, 44, 3);
    // Stamped after the body, whose level is 4: unlit, the bolt is a darker 3, lit it stands out
    // at 7. Nothing else depends on lit.
    stamp(canvas, boltGlyph(), 89, 33, {{'#', lit ? 7.0f : 3.0f}});
    fill(canvas, 91, 92, 45, 46, 3);
}

// The first point touches the plug drawn at columns 72 to 76, and the last lies on the stub under
// the charger. Moving either picture means moving this path too.
const std::vector<Point>& cablePath() {
    static const std::vector<Point> path = {{77, 54}, {80, 55}, {83, 58}, {90, 58}, {92, 56}, {92, 46}};
    return path;
}

void cable(Canvas& canvas, std::optional<double> phase) {
    polyline(canvas, cablePath(), 3);
    fill(canvas, 72, 76, 53, 54, 4);
    fill(canvas, 72, 76, 53, 53, 5);
    if (!phase) return;
    static const std::vector<Cell> cells = points(cablePath());
    for (int j = 0; j < 3; ++j) {
        const double f = j / 3.0 + *phase;
        // The 26 is the number of cells on the path and has to change with it. Phase 0.35 puts the
        // three dots, a third of a loop apart, at cells 9, 17 and 0.
        const long index = static_cast<long>((f - std::trunc(f)) * 26);
        if (index < 0 || index >= static_cast<long>(cells.size())) continue;
        canvas.set(cells[static_cast<size_t>(index)].x, cells[static_cast<size_t>(index)].y, 6);
        // A dimmer tail one cell behind the dot; a dot on the first cell has none.
        if (index > 0) canvas.set(cells[static_cast<size_t>(index - 1)].x, cells[static_cast<size_t>(index - 1)].y, 4);
    }
}

void battery(Canvas& canvas, int x, int y, double charge, float fillLevel, float top) {
    fill(canvas, x, x + 23, y, y + 11, 3);
    fill(canvas, x + 1, x + 22, y + 1, y + 10, 0);
    fill(canvas, x + 24, x + 25, y + 4, y + 7, 3);
    // Twenty columns stand for a full charge and leave a one-cell gap inside the frame, so charge
    // should stay within 0 to 1. At 0.8, 16 columns are filled; at 0.02 the count rounds to 0 and
    // the battery stays hollow.
    const int n = round(charge * 20);
    if (n <= 0) return;
    fill(canvas, x + 2, x + 1 + n, y + 2, y + 9, fillLevel);
    fill(canvas, x + 2, x + 1 + n, y + 2, y + 2, top);
}

void menuBar(Canvas& canvas, int left, int right, int y, int iconState) {
    fill(canvas, left, right - 1, y, y + 2, 2);
    const int row = y + 1;
    for (auto [a, b] : {std::pair{left + 3, left + 4}, {left + 8, left + 12}, {left + 15, left + 18},
                        {left + 21, left + 24}, {right - 12, right - 11}, {right - 8, right - 7}}) {
        fill(canvas, a, b, row, row, 3);
    }
    // The highlight goes under the icon, so it has to be drawn first.
    if (iconState == 0) fill(canvas, right - 19, right - 15, y, y + 2, 4);
    stamp(canvas, statusIconGlyph(), right - 19, y + 1, {{'#', iconState == 2 ? 3.0f : 6.0f}});
}

void menu(Canvas& canvas, int x, int y, int right, const std::vector<MenuRow>& rows) {
    const int n = static_cast<int>(rows.size());
    const int bottom = y + 4 * n;
    // Clears one cell beyond the menu on each side, so the panel stands off from what lies behind
    // it.
    fill(canvas, x - 1, right, y - 1, bottom + 1, 0);
    fill(canvas, x, right - 1, y, bottom, 3);
    fill(canvas, x, right - 1, y, y, 4);
    for (int i = 0; i < n; ++i) {
        const MenuRow& r = rows[static_cast<size_t>(i)];
        // Each row takes four cells: three for its content and one as a gap. With y = 2, rows
        // start at 3, 7 and 11.
        const int t = y + 1 + 4 * i;
        if (r.sep) {
            fill(canvas, x + 2, right - 3, t + 1, t + 1, 2);
            continue;
        }
        if (r.hi) fill(canvas, x + 1, right - 2, t, t + 2, 4);
        // The check mark is three cells wide and the chevron two, so only a check pushes the text
        // further right.
        const int s = r.check ? x + 6 : x + 4;
        fill(canvas, s, s + r.w - 1, t + 1, t + 1, r.hi ? 6 : 4);
        if (r.check) stamp(canvas, checkGlyph(), x + 2, t, {{'#', 6}});
        if (r.chev) stamp(canvas, chevronGlyph(), x + 2, t, {{'#', 6}});
        if (r.pips) {
            for (int k = 0; k < 3; ++k) {
                // The pips stand two columns apart, after three free cells. A pips value outside 0
                // to 2 still draws three dots, none of them bright.
                canvas.set(s + r.w + 3 + 2 * k, t + 1, k == *r.pips ? 7.0f : r.hi ? 5.0f : 3.0f);
            }
        }
    }
}

std::vector<int> levels(int dim, const Canvas& canvas) {
    std::vector<int> out(canvas.cells.size(), 0);
    for (size_t i = 0; i < canvas.cells.size(); ++i) {
        const float v = canvas.cells[i];
        if (v < 0) continue;
        // Clamping comes before dimming: 8.6 at dim 2 becomes 8 and then 6, not 7. With a dim of 0
        // or more the result stays within 0 to 8, which pixels() needs for its ramp index.
        out[i] = std::max(std::clamp(static_cast<int>(std::round(v)), 0, 8) - dim, 0);
    }
    return out;
}

std::vector<std::uint32_t> pixels(int dim, const Canvas& canvas) {
    const auto lv = levels(dim, canvas);
    const auto& ramp = SolidRamp::pixels();
    std::vector<std::uint32_t> out(lv.size(), 0);
    for (size_t i = 0; i < lv.size(); ++i) out[i] = ramp[static_cast<size_t>(lv[i])];
    return out;
}

const std::vector<std::string>& boltGlyph() {
    static const std::vector<std::string> g = {"...##", "..##.", ".####", "..##.", ".##..", "##..."};
    return g;
}
const std::vector<std::string>& statusIconGlyph() {
    static const std::vector<std::string> g = {".###.", "#####"};
    return g;
}
const std::vector<std::string>& checkGlyph() {
    static const std::vector<std::string> g = {"..#", "#.#", ".#."};
    return g;
}
const std::vector<std::string>& chevronGlyph() {
    static const std::vector<std::string> g = {".#", "#.", ".#"};
    return g;
}

}  // namespace SolidScene
