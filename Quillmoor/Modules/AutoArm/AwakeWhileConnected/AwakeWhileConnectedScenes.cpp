/*
 * Draws the two walkthrough pages, one for connecting and one for disconnecting, as frames of a
 * looping animation. Each frame is a function of the time alone; without a time it is a still
 * picture of the page's outcome. Shapes are painted from back to front on one canvas, and later
 * cells replace earlier ones, so the order of the drawing calls matters.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace SolidScene;

namespace AwakeWhileConnectedIllustration {

namespace {

// Rounding down keeps the result from going negative: -0.25 gives 0.75.
double frac(double v) { return v - std::floor(v); }

// Both corners are included, so equal coordinates still paint one cell.
void fill(Canvas& c, int x0, int y0, int x1, int y1, float level) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
}

// A row from x0 to x1: level 2 where the cell's centre is nearer than half to the centre, 1 beyond.
void centredLine(Canvas& c, int row, int x0, int x1, double centre, double half) {
    for (int x = x0; x <= x1; ++x) c.set(x, row, std::abs(x + 0.5 - centre) < half ? 2.0f : 1.0f);
}

double distance(int x, int y, double cx, double cy) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy); }

// The crescent is a disc with a second disc erased from its upper right. Erasing writes level 0,
// so anything that should stay visible there has to be drawn afterwards.
void moonAndStars(Canvas& c, double cy) {
    for (int y = static_cast<int>(std::floor(cy - 9)); y <= cy + 9; ++y)
        for (int x = 21; x <= 39; ++x) {
            const double d = distance(x, y, 30, cy);
            if (d > 8) continue;
            c.set(x, y, d > 6.8 && x < 30 ? 6.0f : 5.0f);
        }
    // The bite of the crescent.
    for (int y = static_cast<int>(std::floor(cy - 12)); y <= cy + 6; ++y)
        for (int x = 26; x <= 42; ++x)
            if (distance(x, y, 34, cy - 3.04) <= 6.56) c.set(x, y, 0);
    // cy may be fractional while the moon drops, and rounding it once keeps the star's five cells
    // together.
    const int star = static_cast<int>(std::lround(cy)) - 7;
    c.set(43, star, 4);
    c.set(42, star, 3);
    c.set(44, star, 3);
    c.set(43, star - 1, 3);
    c.set(43, star + 1, 3);
    c.set(40, static_cast<int>(std::lround(cy)) + 3, 4);
}

}  // namespace

// x and y are the top left corner; with its stand the terminal takes 22 columns and 20 rows.
void drawRemoteTerminal(Canvas& c, int x, int y, bool connected) {
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 22; ++k)
            if (!((r == 0 || r == 15) && (k == 0 || k == 21))) c.set(x + k, y + r, 2);
    fill(c, x + 1, y, x + 20, y, 3);
    fill(c, x + 2, y + 2, x + 19, y + 13, connected ? 1 : 0);
    fill(c, x + 9, y + 16, x + 12, y + 18, 2);
    fill(c, x + 5, y + 19, x + 16, y + 19, 3);
    if (!connected) return;
    c.set(x + 4, y + 4, 7);
    c.set(x + 5, y + 5, 7);
    c.set(x + 4, y + 6, 7);
    fill(c, x + 8, y + 6, x + 10, y + 6, 6);
    fill(c, x + 4, y + 9, x + 16, y + 9, 3);
    fill(c, x + 4, y + 11, x + 11, y + 11, 3);
}

// Places three packets a third of the path apart, each with a dimmer cell behind it. On a path of
// 16 cells, offset 0.35 gives cells 5, 10 and 0, and the one at 0 has no tail.
void drawPackets(Canvas& c, const std::vector<Point>& link, double offset) {
    const auto cells = points(link);
    if (cells.empty()) return;
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<size_t>(std::floor(frac(offset + k / 3.0) * static_cast<double>(cells.size())));
        const size_t index = std::min(i, cells.size() - 1);
        c.set(cells[index].x, cells[index].y, 6);
        if (index > 0) c.set(cells[index - 1].x, cells[index - 1].y, 4);
    }
}

TriggerArt::Frame connectFrame(std::optional<double> time) {
    constexpr double period = 6;
    const double p = time ? TriggerArt::loopTime(*time, period) : 0;
    const bool connected = !time || p >= 1.2;
    // The menu bar icon changes half a second after the connection, so at 1.5 the terminal is lit
    // while the icon is still the earlier one.
    const int icon = !time || p >= 1.7 ? 1 : 2;
    // Four whole trips per loop bring the packets back to their starting places when the loop
    // wraps.
    const double offset = time ? frac(p / period * 4) : 0.35;

    TriggerArt::Frame f;
    Canvas& c = f.canvas;
    centredLine(c, 53, 3, 64, 34, 12);
    screen(c, 8, 60, 10, 50, 1);
    menuBar(c, 10, 58, 12, icon);
    centredLine(c, 41, 80, 97, 89, 2);
    drawRemoteTerminal(c, 78, 21, connected);
    const std::vector<Point> link{{77, 28}, {62, 28}};
    polyline(c, link, connected ? 3 : 2);
    if (connected) drawPackets(c, link, offset);
    f.dim = SceneKit::loopFade(time, period);
    return f;
}

TriggerArt::Frame sleepFrame(std::optional<double> time) {
    constexpr double period = 8;
    const double p = time ? TriggerArt::loopTime(*time, period) : 0;
    // The link drops at 2.0 and sleep comes at 4.6, and the gap stands for the linger. The still
    // picture shows the Mac asleep and disconnected.
    const bool connected = time && p < 2.0;
    const bool asleep = !time || p >= 4.6;
    const double offset = frac(p * 5 / period);

    TriggerArt::Frame f;
    Canvas& c = f.canvas;
    // Awake, the glow swings between 1.08 and 1.5, which makes half run from 24 to 34 cells.
    // Asleep, 0.25 gives a steady 6.
    const double g = asleep ? 0.25 : (std::sin(2 * p * std::numbers::pi / 1.75) * 0.35 + 0.65) * 0.6 + 0.9;
    const double half = g <= 0 ? 0 : std::floor(std::min(g / 1.5, 1.0) * 34 + 0.5);
    centredLine(c, 56, 6, 73, 40, half);
    if (asleep) moonAndStars(c, 26 + (time ? TriggerArt::dropOffset(p, 4.6) : 0));
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    polyline(c, cablePath(), 3);
    fill(c, 72, 53, 76, 53, 5);
    fill(c, 72, 54, 76, 54, 4);
    drawRemoteTerminal(c, 76, 3, connected);
    const std::vector<Point> link{{75, 12}, {60, 12}, {60, 36}};
    polyline(c, link, connected ? 3 : 2);
    if (connected) drawPackets(c, link, offset);
    f.dim = SceneKit::loopFade(time, period);
    return f;
}

std::vector<std::uint32_t> connectPage(std::optional<double> time) { return TriggerArt::pixels(connectFrame(time)); }
std::vector<std::uint32_t> sleepPage(std::optional<double> time) { return TriggerArt::pixels(sleepFrame(time)); }

}  // namespace AwakeWhileConnectedIllustration
