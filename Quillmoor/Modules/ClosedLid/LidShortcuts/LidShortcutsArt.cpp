/*
 * Draws one frame of the scene as a 108 by 72 canvas of brightness levels and turns it into
 * pixels. The time is first reduced to a small state (lid position and one light level per tile),
 * and the drawing depends on that state alone, so two times with the same state give the same
 * picture. Shadows go down before the laptop, and the two tiles come last.
 */
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsArt.h"

#include <algorithm>
#include <cmath>

using SolidScene::Canvas;

namespace LidShortcutsArt {

namespace {

// Writes a cell only when that makes it brighter, so shadows and the screen's glow never darken
// what is already there.
void raise(Canvas& c, int x, int y, float level) {
    if (level > c.at(x, y)) c.set(x, y, level);
}

void fill(Canvas& c, int x0, int x1, int y0, int y1, float level) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
}

void tile(Canvas& c, int top, int light, bool opened) {
    const int left = 72, right = 99, bottom = top + 17;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            // In each corner's 2 by 2 square only the cell nearest the middle is drawn.
            const bool cornerX = x <= left + 1 || x >= right - 1;
            const bool cornerY = y <= top + 1 || y >= bottom - 1;
            if (cornerX && cornerY) {
                const bool innerX = x == left + 1 || x == right - 1;
                const bool innerY = y == top + 1 || y == bottom - 1;
                if (!(innerX && innerY)) continue;
            }
            c.set(x, y, float(light + 2));
        }
    for (int x = 74; x <= 97; ++x) c.set(x, top, float(light + 3));
    for (int y = top + 2; y <= top + 15; ++y) c.set(72, y, float(light + 3));
    for (int x = 72; x <= 99; ++x) raise(c, x, top + 19, std::abs(x + 0.5 - 86) < 4 ? 2 : 1);
    // The symbol's level jumps as soon as the tile is lit at all: light 0, 1 and 2 give 4, 6 and
    // 7, while the tile's body goes 2, 3, 4.
    const float g = float(light >= 1 ? light + 5 : light + 4);
    if (opened) {
        fill(c, 81, 90, top + 4, top + 11, g);
        fill(c, 82, 89, top + 5, top + 10, g - 2);
        fill(c, 78, 93, top + 12, top + 13, g);
    } else {
        fill(c, 80, 91, top + 7, top + 8, g - 1);
        fill(c, 78, 93, top + 9, top + 10, g);
    }
}

}  // namespace

Phase phase(std::optional<double> time) {
    if (!time) return {true, 2, 0};
    double p = std::fmod(*time, 8.0);
    // fmod keeps the sign of its input, so a time of -1 gives -1 here and is moved to 7, inside
    // the loop.
    if (p < 0) p += 8.0;
    Phase out;
    out.lidClosed = p >= 2 && p < 6;
    // A tile holds full light for 1.2 s after its edge and half light for 0.4 s more, then goes
    // dark: at p = 3.3 the level is 1.
    out.closedLight = p >= 2 && p < 3.2 ? 2 : p >= 3.2 && p < 3.6 ? 1 : 0;
    out.openedLight = p >= 6 && p < 7.2 ? 2 : p >= 7.2 && p < 7.6 ? 1 : 0;
    return out;
}

Canvas canvas(std::optional<double> time) {
    Canvas c(108, 72);
    // Cells start below the levels drawn here, so raise can also write to cells nothing has
    // touched yet.
    std::fill(c.cells.begin(), c.cells.end(), -1.0f);
    const Phase ph = phase(time);
    if (ph.lidClosed) {
        for (int x = 8; x <= 61; ++x) raise(c, x, 54, std::abs(x + 0.5 - 35) < 11 ? 2 : 1);
        SolidScene::laptop(c, 10, 60, 50, 10);
    } else {
        for (int x = 9; x <= 60; ++x) raise(c, x, 53, std::abs(x + 0.5 - 35) < 10 ? 2 : 1);
        SolidScene::screen(c, 14, 56, 16, 50, 1);
        for (int y = 22; y <= 44; ++y)
            for (int x = 22; x <= 48; ++x) {
                const double dy = (y + 0.5 - 33) / 10, dx = (x + 0.5 - 35) / 12;
                const double d = std::sqrt(dy * dy + dx * dx);
                // The glow falls from 2.2 at the middle to 0 at the ellipse's rim; halfway out (d
                // = 0.5) it is about 0.89. Beyond the rim the same curve climbs again, so without
                // the d < 1 test the corners of this box would light up.
                if (d < 1) raise(c, x, y, float(2.2 * std::pow(1 - d * d * (3 - 2 * d), 1.3)));
            }
    }
    tile(c, 12, ph.closedLight, false);
    tile(c, 38, ph.openedLight, true);
    return c;
}

}  // namespace LidShortcutsArt

std::vector<std::uint32_t> paintLidShortcutsScene(std::optional<double> time) {
    return SolidScene::pixels(0, LidShortcutsArt::canvas(time));
}
