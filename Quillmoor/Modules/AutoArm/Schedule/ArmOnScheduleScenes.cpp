/*
 * Draws the two walkthrough animations cell by cell on a canvas and turns them into pixels. Each
 * frame maps the time into its loop, derives the state of the clock and the Mac from fixed moments
 * in that loop, and paints from back to front, since later cells replace earlier ones. The minute
 * hand's full turn ends exactly when the clock changes between armed and disarmed.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleScenes.h"

#include <cmath>
#include <numbers>

using namespace SolidScene;
using TriggerArt::Frame;

namespace ArmOnScheduleIllustration {

int handStage(double t, bool still, double period) {
    if (still || t >= period) return 0;
    // With a period of 1.6 each quarter lasts 0.4: t = 0.5 gives k = 1 and stage 2, while t = 1.3
    // gives k = 3 and returns to stage 0, hand up.
    const int k = static_cast<int>(std::floor(t / (period / 4)));
    return k >= 0 && k <= 2 ? k + 1 : 0;
}

void drawHand(Canvas& c, int x, int y, int stage, int length, float level) {
    // Starts one cell out, leaving the centre to the caller; y grows downwards.
    for (int i = 1; i <= length; ++i) {
        switch (stage) {
            case 0: c.set(x, y - i, level); break;
            case 1: c.set(x + i, y, level); break;
            case 2: c.set(x, y + i, level); break;
            case 3: c.set(x - i, y, level); break;
            default: break;
        }
    }
}

namespace {

void clockDisc(Canvas& c, double cx, double cy, double r, float level) {
    // Casting to int truncates, so the box is one cell wider on each side and the distance from
    // each cell's centre decides.
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y) {
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) c.set(x, y, level);
        }
    }
}

// The alarm clock around cell (x, y); `hourHand` lists the hour hand's cells.
void clock(Canvas& c, int x, int y, bool armed, int stage, const std::vector<Cell>& hourHand) {
    // The smaller disc is painted over the larger one, leaving a ring as the rim; marks, hands and
    // centre follow on top.
    clockDisc(c, x + 0.5, y + 0.5, 8, armed ? 5 : 3);
    clockDisc(c, x + 0.5, y + 0.5, 6.6, armed ? 2 : 1);
    for (auto [mx, my] : {std::pair{0, -6}, {6, 0}, {0, 6}, {-6, 0}}) c.set(x + mx, y + my, armed ? 4 : 2);
    for (const Cell& cell : hourHand) c.set(cell.x, cell.y, armed ? 7 : 4);
    drawHand(c, x, y, stage, 5, armed ? 7 : 4);
    c.set(x, y, armed ? 8 : 5);
}

// Pulses every 1.75 between 2.08 (0.3 × 0.6 + 1.9) and 2.5 (1.0 × 0.6 + 1.9).
double awakeGlow(double u) { return (0.65 + 0.35 * std::sin(2 * std::numbers::pi * u / 1.75)) * 0.6 + 1.9; }

}  // namespace

Frame startFrame(std::optional<double> time) {
    const bool still = !time;
    const double u = still ? 0 : TriggerArt::loopTime(*time, 6.0);
    // Armed from 1.6, when the hand is back up; the menu bar icon follows at 2.0. The still
    // picture shows the end state.
    const bool armed = still || u >= 1.6;
    const int iconState = still || u >= 2.0 ? 1 : 2;
    const int stage = handStage(u, still, 1.6);
    Frame f;
    Canvas& c = f.canvas;
    TriggerArt::band(c, 53, 3, 64, 34, 12);
    screen(c, 8, 60, 10, 50, 1);
    menuBar(c, 10, 58, 12, iconState);
    TriggerArt::band(c, 23, 68, 82, 75.5, 2);
    clock(c, 75, 13, armed, stage, {{71, 13}, {72, 13}, {73, 13}, {74, 13}});
    charger(c, true);
    TriggerArt::screenCable(c);
    f.dim = still ? 0 : TriggerArt::loopDim(u, 6.0);
    return f;
}

Frame endFrame(std::optional<double> time) {
    const bool still = !time;
    const double u = still ? 0 : TriggerArt::loopTime(*time, 8.0);
    const bool armed = !still && u < 2.0;
    // Between 2.0 and 2.8 the clock is already disarmed but the screen still glows; sleep comes
    // after that pause.
    const bool asleep = still || u >= 2.8;
    const int stage = handStage(u, still, 2.0);
    Frame f;
    Canvas& c = f.canvas;
    if (asleep) {
        TriggerArt::glow(c, 8, 72, 56, 3, 1.25);
        TriggerArt::moon(c, 26 + (still ? 0 : TriggerArt::dropOffset(u, 2.8)));
    } else {
        TriggerArt::glow(c, 8, 72, 56, 3, awakeGlow(u));
    }
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    TriggerArt::laptopCable(c);
    TriggerArt::glow(c, 81, 96, 21, 1, 1.4);
    clock(c, 88, 11, armed, stage, {{88, 12}, {88, 13}, {88, 14}, {88, 15}});
    f.dim = still ? 0 : TriggerArt::loopDim(u, 8.0);
    return f;
}

std::vector<std::uint32_t> startPage(std::optional<double> time) { return TriggerArt::pixels(startFrame(time)); }
std::vector<std::uint32_t> endPage(std::optional<double> time) { return TriggerArt::pixels(endFrame(time)); }

}  // namespace ArmOnScheduleIllustration
