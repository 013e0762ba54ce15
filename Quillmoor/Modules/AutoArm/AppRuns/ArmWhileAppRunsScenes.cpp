/*
 * Draws the two walkthrough pages on a small cell canvas, where a cell's value is a shade. Each
 * page turns a time into a position u in its loop, compares u with fixed moments to decide what is
 * lit or shown, and paints from back to front, so later calls cover earlier ones. Without a time,
 * a fixed picture is drawn that needs no animation. The page functions convert the finished frame
 * to pixels.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace SolidScene;
using TriggerArt::Frame;
using TriggerArt::hline;

namespace ArmWhileAppRunsIllustration {

void drawAppIcon(Canvas& c, int x, int y, int size, bool lit) {
    TriggerArt::roundedBlock(c, x, y, size, size, size > 9 ? 2 : 1, lit ? 4 : 2);
    hline(c, x + 1, x + size - 2, y, lit ? 6 : 3);
    hline(c, x + 1, x + size - 2, y + size - 1, lit ? 3 : 1);
    if (size <= 9) return;
    const bool even = size % 2 == 0;
    // h is odd for even and odd sizes alike, so the mark has a single widest row in the middle.
    // Size 12 gives h = 7 and rows of 1, 2, 3, 4, 3, 2 and 1 cells.
    const int h = even ? size - 5 : size - 6;
    const int top = even ? y + 2 : y + 3;
    const int first = x + 1 + (size - 1 - h / 2) / 2;
    for (int i = 0; i < h; ++i) hline(c, first, first + std::min(i, h - 1 - i), top + i, lit ? 8 : 3);
}

void drawAppWindow(Canvas& c, int left, int top, int right, int bottom, double progress) {
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // Skipping the four corner cells leaves the background there, which makes the window
            // look rounded.
            if ((x == left || x == right - 1) && (y == top || y == bottom - 1)) continue;
            c.set(x, y, 2);
        }
    }
    hline(c, left + 1, right - 2, top, 3);
    hline(c, left + 1, right - 2, top + 1, 3);
    drawAppIcon(c, (left + right) / 2 - 6, top + 4, 12, true);
    hline(c, left + 4, right - 5, bottom - 4, 1);
    hline(c, left + 4, right - 5, bottom - 3, 1);
    // The track is the window's width less 8 cells, and the result is rounded to whole cells. A 34
    // wide window has 26; progress 0.55 gives 14.3, so 14 are filled.
    const int n = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * (right - left - 8) + 0.5));
    if (n < 1) return;
    hline(c, left + 4, left + 3 + n, bottom - 4, 6);
    hline(c, left + 4, left + 3 + n, bottom - 3, 6);
}

Frame openFrame(std::optional<double> time) {
    const bool still = !time;
    const double u = still ? 0 : TriggerArt::loopTime(*time, 6.0);
    const bool shown = still || u >= 1.0;
    // Negative before u = 1, when the window isn't drawn yet. The bar is full at u = 5.4, shortly
    // before the loop of 6 ends.
    const double progress = still ? 0.55 : (u - 1.0) / 4.4;
    Frame f;
    Canvas& c = f.canvas;
    TriggerArt::band(c, 53, 3, 64, 34, 12);
    screen(c, 8, 60, 10, 50, 1);
    menuBar(c, 10, 58, 12, still || u >= 1.6 ? 1 : 2);
    if (shown) drawAppWindow(c, 17, 18, 51, 40, progress);
    for (int y = 42; y <= 47; ++y) {
        for (int x = 19; x <= 48; ++x) {
            if ((x == 19 || x == 48) && (y == 42 || y == 47)) continue;
            c.set(x, y, 2);
        }
    }
    for (int left : {21, 28, 42}) {
        for (int y = 43; y <= 46; ++y) hline(c, left, left + 4, y, 3);
    }
    // Fills the gap left in the row of dock tiles at 21, 28 and 42, and lights up together with
    // the window.
    drawAppIcon(c, 35, 43, 5, shown);
    charger(c, true);
    TriggerArt::screenCable(c);
    f.dim = still ? 0 : TriggerArt::loopDim(u, 6.0);
    return f;
}

Frame quitFrame(std::optional<double> time) {
    const bool still = !time;
    const double u = still ? 0 : TriggerArt::loopTime(*time, 8.0);
    // The app goes dark at u = 2 and the Mac sleeps at 2.8, so the quit is seen before its effect.
    // The still picture shows the end state.
    const bool running = !still && u < 2.0;
    const bool asleep = still || u >= 2.8;
    Frame f;
    Canvas& c = f.canvas;
    // Asleep, g is 0.25 and w is 6. Awake, g swings between 1.08 and 1.5, so w pulses between 24
    // and 34.
    const double g = asleep ? 0.25 : (0.65 + 0.35 * std::sin(2 * std::numbers::pi * u / 1.75)) * 0.6 + 0.9;
    const int w = g <= 0 ? 0 : static_cast<int>(std::floor(std::min(g / 1.5, 1.0) * 34 + 0.5));
    TriggerArt::band(c, 56, 6, 73, 40, w);
    if (asleep) TriggerArt::moon(c, 26 + (still ? 0 : TriggerArt::dropOffset(u, 2.8)));
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    TriggerArt::laptopCable(c);
    // The base line is 18 cells wide; the test on cell centres picks out the middle four, 86 to
    // 89.
    for (int x = 79; x <= 96; ++x) c.set(x, 21, std::fabs(x + 0.5 - 88) < 2 ? 2 : 1);
    drawAppIcon(c, 80, 3, 16, running);
    f.dim = still ? 0 : TriggerArt::loopDim(u, 8.0);
    return f;
}

std::vector<std::uint32_t> openPage(std::optional<double> time) { return TriggerArt::pixels(openFrame(time)); }
std::vector<std::uint32_t> quitPage(std::optional<double> time) { return TriggerArt::pixels(quitFrame(time)); }

}  // namespace ArmWhileAppRunsIllustration
