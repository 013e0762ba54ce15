/*
 * Draws both walkthrough scenes cell by cell as functions of the loop time. A canvas function
 * turns the time into glow, sand progress and sand fade, drawCommon paints the parts both scenes
 * share, and the paint functions convert the canvas to pixels. The hourglass is a letter sprite
 * whose 'o' cells are glass, and drawHourglass picks which of them hold sand. Nothing is kept
 * between frames except the sprite, which is built once.
 */
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleArt.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Quillmoor/Modules/AgentAware/JobArt.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

using namespace SolidScene;

namespace SleepWhenIdleArt {
namespace {

// The glass's width by sprite row (3 … 26); the neck is rows 14 and 15.
int glassWidth(int row) {
    // Tests run from the ends towards the neck, so each line sees only the rows left by those
    // above: row 8 fails the first two and gets 7. Widths are odd to stay centred on column 10.
    if (row == 3 || row == 26) return 11;
    if (row <= 7 || row >= 22) return 9;
    if (row <= 9 || row >= 20) return 7;
    if (row <= 11 || row >= 18) return 5;
    if (row <= 13 || row >= 16) return 3;
    return 1;
}

// Makes 30 rows of 21 columns: three for each cap and 24 of glass. Row 3 has width 11, so its
// glass fills columns 5 to 15 with walls at 4 and 16, clear of the posts at the edges.
const std::vector<std::string>& sprite() {
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> r{".AAAABBBBBBBBBBBBBBB.", "BDDDDDDDDDDDDDDDDDDDU", ".UUUUUUUUUUUUUUUUUUU."};
        for (int row = 3; row <= 26; ++row) {
            std::string line = ".PD...............DU.";
            const int half = glassWidth(row) / 2;
            for (int col = 10 - half; col <= 10 + half; ++col) line[static_cast<size_t>(col)] = 'o';
            line[static_cast<size_t>(10 - half - 1)] = row <= 6 ? 'H' : 'G';
            line[static_cast<size_t>(10 + half + 1)] = 'G';
            r.push_back(line);
        }
        for (const char* line : {"AABBBBBBBBBBBBBBBBBBD", "BDDDDDDDDDDDDDDDDDDDU", ".UUUUUUUUUUUUUUUUUUU."}) r.push_back(line);
        return r;
    }();
    return rows;
}

using Cell = std::pair<int, int>;  // sprite (column, row)

// The glass cells of sprite rows [first, last], in row-major order.
std::vector<Cell> glass(int first, int last) {
    std::vector<Cell> out;
    for (int row = first; row <= last; ++row)
        for (int col = 0; col < 21; ++col)
            if (sprite()[static_cast<size_t>(row)][static_cast<size_t>(col)] == 'o') out.push_back({col, row});
    return out;
}

// Grows with g up to 31 cells, reached at 1.5: a g of 1.32 gives 27 and 0.25 gives 5.
double glowHalfWidth(double g) { return g <= 0 ? 0 : std::floor(std::min(g / 1.5, 1.0) * 31 + 0.5); }

void drawCommon(Canvas& c, double g, double progress, double fade) {
    JobArt::glowStrip(c, 54, 8, 69, 39, glowHalfWidth(g));
    laptop(c, 10, 68, 50, 12);
    drawHourglass(c, 77, 53, progress, fade);
}

}  // namespace

void drawHourglass(Canvas& c, int x, int y, double progress, double fade) {
    JobArt::glowStrip(c, y + 1, x - 1, x + 21, x + 10.5, 6);
    const int top = y - 29;
    stamp(c, sprite(), x, top, {{'A', 5.0f}, {'B', 4.0f}, {'P', 4.0f}, {'H', 4.0f}, {'D', 3.0f}, {'G', 3.0f}, {'U', 2.0f}});

    // The caps hold no 'o', so the ranges may run over them.
    auto upper = glass(0, 15), lower = glass(16, 29);
    // A full top leaves rows 3 to 5 empty. Rows 6 to 15 hold 50 cells, so a progress of 0.5 moves
    // 25 and leaves 25. The lower bulb has 77 cells, enough for all of them.
    const int count = static_cast<int>(std::count_if(upper.begin(), upper.end(), [](const Cell& cell) { return cell.second >= 6; }));
    const int moved = static_cast<int>(std::floor(progress * count + 0.5));
    // Stable sorts keep row-major order among equal keys.
    std::stable_sort(upper.begin(), upper.end(), [](const Cell& a, const Cell& b) {
        // Lowest rows come first and, within a row, the edges before the centre. Sand is kept from
        // the front of this order, so the top drains from its surface and hollows in the middle.
        return a.second + 0.1 * std::abs(a.first - 10) > b.second + 0.1 * std::abs(b.first - 10);
    });
    std::stable_sort(lower.begin(), lower.end(), [](const Cell& a, const Cell& b) {
        // Fills from the bottom centre outwards as a heap that drops one row for every two
        // columns: column 12 of row 26 ranks level with column 10 of row 25.
        return 0.5 * std::abs(a.first - 10) + (26 - a.second) < 0.5 * std::abs(b.first - 10) + (26 - b.second);
    });
    std::set<Cell> sand;
    for (int i = 0; i < std::max(count - moved, 0) && i < static_cast<int>(upper.size()); ++i) sand.insert(upper[static_cast<size_t>(i)]);
    for (int i = 0; i < moved && i < static_cast<int>(lower.size()); ++i) sand.insert(lower[static_cast<size_t>(i)]);
    // While sand is moving, a one-cell stream in column 10 joins the neck to the pile; at 0 and 1
    // there is none.
    if (progress > 0 && progress < 1) {
        int pileTop = 30;
        for (int row = 16; row <= 29; ++row)
            if (sand.contains({10, row}) && row < pileTop) pileTop = row;
        for (int row = 16; row < pileTop; ++row) sand.insert({10, row});
    }
    // Fade 1, 2/3, 1/3 and 0 give tones 6, 5, 4 and 3; a cell with no sand right above it is one
    // tone brighter, which marks the surface.
    const int base = static_cast<int>(std::floor(fade * 3 + 0.5)) + 3;
    for (const auto& [col, row] : sand) {
        const bool covered = sand.contains({col, row - 1});
        c.set(x + col, top + row, static_cast<float>(covered ? base : base + 1));
    }
}

double hourglassResetProgress(std::optional<double> loopTime) {
    if (!loopTime) return 0;
    const double y = *loopTime;
    if (y < 2.4) return 0;
    // Climbs evenly to 0.45 at 5.2 s; at 3.8 s it is 0.225.
    if (y < 5.2) return (y - 2.4) * 0.45 / 2.8;
    if (y >= 5.5) return 0;
    // The sand returns in three steps of 0.1 s: 0.3375, 0.225, 0.1125. The clamp keeps rounding
    // near 5.5 from giving a fourth.
    const int k = std::clamp(static_cast<int>(std::floor((y - 5.2) / 0.1)), 0, 2);
    return (3 - k) * 0.1125;
}

Canvas workingCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const std::optional<double> y = time ? std::optional(SceneKit::loop(time, loopLength, 0)) : std::nullopt;
    drawCommon(c, y ? JobArt::pulse(*y) : 1.32, hourglassResetProgress(y), 1);
    int lit = 1;
    // No dot is lit in the same span in which hourglassResetProgress climbs, so change both
    // together. Otherwise the lit dot moves on every quarter second.
    if (y) lit = *y >= 2.4 && *y < 5.2 ? -1 : static_cast<int>(std::floor(4 * *y)) % 3;
    JobArt::drawCheckBadge(c, 32, 18, false, lit);
    return c;
}

Canvas sleepingCanvas(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    if (!time) {
        drawCommon(c, 1.32, 0, 1);
        return c;
    }
    const double y = SceneKit::loop(time, loopLength, 0);
    // All sand has run down at 5.2 s; at 3.0 s it is half. The fade then drops in thirds, and from
    // 5.5 s the glow is low and the moon appears.
    const double progress = y < 0.8 ? 0 : y <= 5.2 ? (y - 0.8) / 4.4 : 1;
    const double fade = y < 5.2 ? 1 : y < 5.3 ? 2.0 / 3 : y < 5.4 ? 1.0 / 3 : 0;
    drawCommon(c, y >= 5.5 ? 0.25 : JobArt::pulse(y), progress, fade);
    if (y >= 5.5) JobArt::drawCrescentMoon(c, 37, 23 + SceneKit::dropOffset(y, 5.5));
    return c;
}

std::vector<std::uint32_t> paintWorkingScene(std::optional<double> time) {
    return pixels(SceneKit::loopFade(time, loopLength), workingCanvas(time));
}

std::vector<std::uint32_t> paintSleepingScene(std::optional<double> time) {
    return pixels(SceneKit::loopFade(time, loopLength), sleepingCanvas(time));
}

}  // namespace SleepWhenIdleArt
