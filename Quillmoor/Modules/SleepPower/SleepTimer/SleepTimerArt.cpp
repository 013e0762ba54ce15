/*
 * Paints the icon and two looping scenes: a pointer choosing a menu row, and a screen whose volume
 * and light fade until the moon appears. Each paint function passes the same time and loop length
 * to loopDim and to its scene, so the fade at the loop's ends stays in step with the motion. A
 * scene without a time is a still and isn't dimmed. Drawing runs from back to front, as later
 * cells cover earlier ones.
 */
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerArt.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

namespace SleepTimerArt {

const PixelGlyph& icon() {
    // Built once, on the first call. The picture is 32 rows of 32 characters, and an edit has to
    // keep both counts.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        ".......ww.......................",
        ".....wiil...............l.......",
        "....wiill..............lil......",
        "...wiilbb...............l.......",
        "..wiilbb........................",
        ".wiillbb........................",
        ".wiillbb.............s..........",
        ".wiilllbb.......................",
        ".wiilllbb.......................",
        ".wiilllbb.......................",
        ".wiillllbb......................",
        ".wiilllllbb.....................",
        ".wiillllllbb....................",
        ".wiilllllllbb.......bb.ss.......",
        ".wiillllllllllbb....lb..........",
        ".wiilllllllllllbb...lb..........",
        "..wiilllllllllbb....lb.bb.......",
        "...wiillllllllbb....lb.lb.......",
        "....wiilllllllb.....lb.lb.......",
        ".....wiilllllb......lb.lb.bb....",
        ".......wiillb.......lb.lb.lb....",
        "....................lb.lb.lb....",
        "....................dd.dd.dd....",
        "................................",
        "...uunnnnnnnnnnnnnnnnnnnnnnnnuu.",
        "................................",
        "................................",
    });
    return glyph;
}

namespace {

using SolidScene::Canvas;

// Eases 0 to 1 with a flat start and end; 0.5 stays 0.5. It is meant for p from 0 to 1, so callers
// clamp first or skip cells outside that range.
double smoothstep(double p) { return p * p * (3 - 2 * p); }

void raise(Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

void floorLine(Canvas& c, int row, int from, int to, double halfWidth) {
    // 54 is the middle of the 108 columns; a half width of 18 brightens columns 36 to 71.
    for (int col = from; col <= to; ++col) raise(c, col, row, std::fabs(col + 0.5 - 54) < halfWidth ? 2.0f : 1.0f);
}

// '#' is the outline and 'w' the filling; a '.' leaves the cell below visible.
const std::vector<std::string>& pointerGlyph() {
    static const std::vector<std::string> g = {"#.....", "##....", "#w#...", "#ww#..", "#www#.", "#wwww#", "#ww###", "#.#w#.", "...##."};
    return g;
}

const std::vector<std::string>& speakerGlyph() {
    static const std::vector<std::string> g = {"...##", "..###", ".####", "#####", "#####", "#####", ".####", "..###", "...##"};
    return g;
}

// Level 0, below the display's level 1: the outline stands out dark
// against the lit screen and the menu.
constexpr float pointerOutline = 0.0f;

}  // namespace

// Gives the number of dimming steps, from 0 for full light to 8. The light comes up over the first
// 0.3 s and goes down over the last 0.5 s: t = 0 gives 8, t = 0.15 gives 4, and 0.25 s before the
// end gives 4 again. Negative times count as 0.
int loopDim(std::optional<double> time, double length) {
    if (!time) return 0;
    const double t = std::fmod(std::max(*time, 0.0), length);
    const double v = std::min(2 * (length - t), t / 0.3);
    if (v > 1) return 0;
    return static_cast<int>(std::ceil((1 - std::max(v, 0.0)) * 8));
}

Canvas menuScene(std::optional<double> time) {
    Canvas c(108, 72);
    const bool still = !time;
    const double t = still ? 0 : std::fmod(std::max(*time, 0.0), menuLoop);
    floorLine(c, 63, 9, 98, 18);
    SolidScene::screen(c, 14, 94, 4, 60, 1);
    SolidScene::menuBar(c, 16, 92, 6, 0);
    // The still picture has the pointer already at rest on the chosen row.
    int px = 78, py = 28;
    if (!still) {
        // The pointer waits until 0.4 s and then moves for 1.4 s from (72, 14) to (78, 28).
        // Halfway, at 1.1 s, it is at (75, 21).
        const double s = smoothstep(std::clamp((t - 0.4) / 1.4, 0.0, 1.0));
        px = SolidScene::round(72 + 6 * s);
        py = SolidScene::round(14 + 14 * s);
    }
    // Follows from the pointer's tip rather than from the time, so the row lights up only when the
    // pointer reaches it. A change to the path or the rows has to keep the two in line.
    const bool highlighted = px >= 60 && px <= 92 && py >= 27 && py <= 30;
    // The tick comes 0.4 s after the pointer has stopped, which reads as a click.
    const bool checked = still || t >= 2.2;
    std::vector<SolidScene::MenuRow> rows = {{16}, {0, true}, {12}, {0, true}, {15, false, highlighted, checked}, {0, true}, {10}, {8}};
    SolidScene::menu(c, 60, 10, 92, rows);
    // Drawn after the menu, so the pointer lies on top of it.
    const auto& glyph = pointerGlyph();
    for (size_t r = 0; r < glyph.size(); ++r)
        for (size_t k = 0; k < glyph[r].size(); ++k) {
            const int x = px + int(k), y = py + int(r);
            if (x > 107 || y > 71) continue;
            if (glyph[r][k] == '#') c.set(x, y, pointerOutline);
            if (glyph[r][k] == 'w') c.set(x, y, 8);
        }
    return c;
}

Canvas fadeScene(std::optional<double> time) {
    Canvas c(108, 72);
    const bool still = !time;
    const double t = still ? 0 : std::fmod(std::max(*time, 0.0), fadeLoop);
    floorLine(c, 61, 19, 88, 14);
    // The moon comes in 0.4 s after the screen has gone dark. It is drawn before the screen, so
    // the screen covers it where they overlap.
    if (!still && t >= 4.5) {
        const int cy = 11 + SceneKit::dropOffset(t, 4.5);
        SolidScene::disc(c, 54, cy, 8, 5);
        for (int row = cy - 9; row <= cy + 9; ++row)
            for (int col = 45; col < 54; ++col) {
                const double d = std::hypot(col + 0.5 - 54, row + 0.5 - cy);
                if (d <= 8 && d > 6.8) c.set(col, row, 6);
            }
        // Cuts the crescent with level 0, so it has to run after the disc and its rim.
        for (int row = cy - 11; row <= cy + 5; ++row)
            for (int col = 50; col <= 66; ++col)
                if (std::hypot(col + 0.5 - 58, row + 0.5 - (cy - 3.04)) <= 6.56) c.set(col, row, 0);
        c.set(67, cy - 7, 4);
        for (auto [x, y] : std::vector<std::pair<int, int>>{{66, cy - 7}, {68, cy - 7}, {67, cy - 8}, {67, cy - 6}}) c.set(x, y, 3);
        c.set(64, cy + 3, 4);
    }
    double b = 1;
    // The later time is tested first; the other way round, the 3.8 test would also catch
    // everything after 3.95 and the last third would never show.
    if (!still && t >= 3.95) b = 1.0 / 3;
    else if (!still && t >= 3.8) b = 2.0 / 3;
    // Returns early, so the dark screen gets no glow, speaker or bars.
    if (!still && t >= 4.1) {
        SolidScene::screen(c, 24, 84, 18, 58, 0);
        return c;
    }
    SolidScene::screen(c, 24, 84, 18, 58, 1);
    for (int row = 22; row <= 54; ++row)
        for (int col = 31; col <= 77; ++col) {
            // Distance in an ellipse 22 columns by 15 rows in half size, with 1 at its edge. The
            // glow peaks near 1.4 times b. At b = 2/3 that is about 0.93, under the display's
            // level 1, so raise leaves the screen flat.
            const double r = std::hypot((row + 0.5 - 38) / 15, (col + 0.5 - 54) / 22);
            if (r >= 1) continue;
            raise(c, col, row, float(b * 1.4 * std::pow(1 - smoothstep(r), 1.3)));
        }
    int lit = 2;
    // One bar goes out at 0.6 s and another each 0.6 s after that: t = 1.3 gives 4 - 1 = 3. From
    // about 3 s none is lit, well before the screen dims at 3.8 s. The still shows two.
    if (!still) lit = t < 0.6 ? 5 : std::max(4 - static_cast<int>(std::floor((t - 0.6) / 0.6)), 0);
    // b of 1, 2/3 and 1/3 gives 3, 2 and 1, so the speaker steps through levels 5, 4 and 3, with
    // lit bars one level brighter.
    const int B = SolidScene::round(b * 3);
    for (int row = 38; row <= 41; ++row)
        for (int col = 36; col <= 38; ++col) c.set(col, row, float(B + 2));
    SolidScene::stamp(c, speakerGlyph(), 38, 35, {{'#', float(B + 2)}});
    for (int i = 0; i < 5; ++i)
        for (int col : {46 + 4 * i, 47 + 4 * i}) {
            if (i < lit) {
                // Bars share the bottom row 43 and grow by two rows each, from 3 cells to 11. A
                // bar that is out keeps only its foot, so the scale stays readable.
                for (int row = 41 - 2 * i; row <= 43; ++row) c.set(col, row, float(B + 3));
            } else {
                c.set(col, 43, 2);
            }
        }
    return c;
}

// The dimming needs the same loop length as the scene; with another, the fade would no longer hide
// the jump back to the start.
std::vector<std::uint32_t> paintMenuScene(std::optional<double> time) { return SolidScene::pixels(loopDim(time, menuLoop), menuScene(time)); }
std::vector<std::uint32_t> paintFadeScene(std::optional<double> time) { return SolidScene::pixels(loopDim(time, fadeLoop), fadeScene(time)); }

}  // namespace SleepTimerArt
