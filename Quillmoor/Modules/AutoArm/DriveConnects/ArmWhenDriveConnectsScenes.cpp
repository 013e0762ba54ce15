/*
 * Draws the two walkthrough animations, a drive connecting and a drive being ejected, as frames
 * computed from the time alone. No state is kept between calls, so any moment can be drawn in any
 * order. Without a time each frame shows its final state, undimmed, as a still picture. The scene
 * functions at the end turn a frame into pixels.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace SolidScene;
using TriggerArt::Frame;
using TriggerArt::hline;

void drawDrive(Canvas& c, int x, int y, int w, int h, bool lit) {
    TriggerArt::roundedBlock(c, x, y, w, h, w > 9 ? 2 : 1, lit ? 4 : 2);
    hline(c, x + 1, x + w - 2, y, lit ? 6 : 3);
    const float bottom = lit ? 3 : 1;
    hline(c, x + 1, x + w - 2, y + h - 1, bottom);
    // Details depend on size. The 9 by 6 drive in the menu bar passes here and gets its label and
    // light but no seam, which needs a height above 8; the 11 by 11 drive gets all three.
    if (w <= 7 || h <= 4) return;
    if (h > 8) hline(c, x + 1, x + w - 2, y + h / 2 - 1, bottom);
    hline(c, x + 2, x + w / 2 - 1, y + h - 3, lit ? 2 : 1);
    hline(c, x + w - 4, x + w - 3, y + h - 3, lit ? 8 : 3);
}

Frame driveConnectFrame(std::optional<double> time) {
    const bool still = !time;
    const double s = still ? 0 : TriggerArt::loopTime(*time, 6.0);
    // The drive lights up at 1.0 and the armed state follows at 1.6, so at 1.3 the cable is in but
    // the menu bar does not show the drive yet.
    const bool connected = still || s >= 1.0;
    const bool armed = still || s >= 1.6;
    Frame f;
    Canvas& c = f.canvas;
    TriggerArt::band(c, 53, 15, 72, 44, 12);
    screen(c, 20, 68, 10, 50, 1);
    menuBar(c, 22, 66, 12, armed ? 1 : 2);
    if (armed) drawDrive(c, 54, 18, 9, 6, true);
    TriggerArt::band(c, 49, 3, 13, 8.5, 1);
    drawDrive(c, 3, 37, 11, 11, connected);
    if (connected) {
        polyline(c, {{8, 48}, {8, 51}, {13, 51}}, 3);
        hline(c, 13, 15, 50, 5);
        hline(c, 13, 15, 51, 4);
    }
    charger(c, true);
    polyline(c, {{92, 46}, {92, 51}, {75, 51}}, 3);
    hline(c, 72, 74, 50, 5);
    hline(c, 72, 74, 51, 4);
    f.dim = still ? 0 : TriggerArt::loopDim(s, 6.0);
    return f;
}

Frame driveEjectFrame(std::optional<double> time) {
    const bool still = !time;
    const double s = still ? 0 : TriggerArt::loopTime(*time, 8.0);
    // The drive goes dark at 2.0 and sleep follows at 2.8, so at 2.4 the drive is dark and the Mac
    // still awake. The still picture is asleep with the drive dark.
    const bool asleep = still || s >= 2.8;
    const bool lit = !still && s < 2.0;
    Frame f;
    Canvas& c = f.canvas;
    int w = 6;
    if (!asleep) {
        // The sine moves p between 0.72 and 1.0, so the band's last argument swings between 24 and
        // 34 every 1.75, starting at 29. Asleep, it stays at 6.
        const double p = ((std::sin(2 * std::numbers::pi * s / 1.75) * 0.35 + 0.65) * 0.6 + 0.9) / 1.5;
        w = static_cast<int>(std::floor(std::min(p, 1.0) * 34 + 0.5));
    }
    TriggerArt::band(c, 56, 6, 73, 40, w);
    // The offset counts from the same 2.8 that starts sleep; change both together, or the moon's
    // drop no longer begins when it appears.
    if (asleep) TriggerArt::moon(c, 26 + (still ? 0 : TriggerArt::dropOffset(s, 2.8)));
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    TriggerArt::laptopCable(c);
    TriggerArt::band(c, 21, 79, 96, 88, 2);
    drawDrive(c, 79, 5, 18, 14, lit);
    f.dim = still ? 0 : TriggerArt::loopDim(s, 8.0);
    return f;
}

std::vector<std::uint32_t> driveConnectScene(std::optional<double> time) {
    return TriggerArt::pixels(driveConnectFrame(time));
}
std::vector<std::uint32_t> driveEjectScene(std::optional<double> time) { return TriggerArt::pixels(driveEjectFrame(time)); }
