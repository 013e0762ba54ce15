/*
 * Draws one 108 by 72 frame in layers, the glow line first, then the laptop, the note and one or
 * two arcs, and turns it into pixels. Time is folded into a 7-second loop that holds four glow
 * breaths and seven wave cycles, so it repeats without a jump. With no time, fixed values are
 * used.
 */
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

using SolidScene::Canvas;

namespace {

void raise(Canvas& c, int x, int y, float level) {
    if (level > c.at(x, y)) c.set(x, y, level);
}

const char* const noteRows[] = {
    "...ss....", "...lls...", "...l.ls..", "...l..ls.", "...l...s.", "...l.....",
    "...l.....", "...l.....", ".ilb.....", "ilbbb....", "lbbbb....", ".bbb.....",
};

float toneLevel(char tone) {
    switch (tone) {
        case 'b': return 4;
        case 's': return 5;
        case 'l': return 6;
        case 'i': return 7;
    }
    return -1;
}

void arc(Canvas& c, double radius, float level) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double dx = x + 0.5 - 56, dy = y + 0.5 - 20;
            // Measured from pixel centres: a ring one pixel thick, cut to about 40 degrees either
            // side of rightward.
            if (std::abs(std::hypot(dx, dy) - radius) < 0.5 && std::abs(std::atan2(dy, dx)) < 0.7) c.set(x, y, level);
        }
}

}  // namespace

Canvas lidCloseSoundCanvas(std::optional<double> time) {
    Canvas c(108, 72);
    std::fill(c.cells.begin(), c.cells.end(), -1.0f);
    double t = time ? std::fmod(*time, 7.0) : 0;
    if (t < 0) t += 7.0;
    const double q = time ? (std::sin(2 * std::numbers::pi * t / 1.75) * 0.35 + 0.65) * 0.6 + 0.9 : 1.32;

    // Half the bright width in columns: the still 1.32 gives 0.88 * 34 = 29.92, rounded to 30, so
    // columns 24 to 83 are bright.
    const int w = q <= 0 ? 0 : static_cast<int>(std::floor(std::min(q / 1.5, 1.0) * 34 + 0.5));
    for (int x = 20; x <= 87; ++x) raise(c, x, 58, std::abs(x + 0.5 - 54) < w ? 2 : 1);

    SolidScene::laptop(c, 22, 86, 54, 12);

    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 9; ++col)
            if (const float level = toneLevel(noteRows[row][col]); level >= 0) c.set(42 + col, 8 + row, level);

    const int k = time ? static_cast<int>(std::floor(std::fmod(3 * t, 3.0))) : 2;
    arc(c, 10, 5);
    if (k >= 1) arc(c, 15, 3);
    return c;
}

std::vector<std::uint32_t> paintLidCloseSoundScene(std::optional<double> time) {
    return SolidScene::pixels(0, lidCloseSoundCanvas(time));
}
