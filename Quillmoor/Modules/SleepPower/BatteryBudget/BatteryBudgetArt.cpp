/*
 * Draws the module's icon from a text grid and its walkthrough picture from the loop time alone,
 * so the same time gives the same picture. scene() turns the time into a number of drained rows
 * and an asleep flag, then paints glow, moon, laptop and battery in that order.
 * batteryBudgetIllustration() turns that canvas into pixels and applies the loop's fade.
 */
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetArt.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/Modules/SleepPower/SleepPowerArt.h"

#include <algorithm>
#include <cmath>

const PixelGlyph& batteryBudgetIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        ".............lllllld............",
        "......w......lllllld............",
        ".....iwi..wiiiiiiiiiid..........",
        "......w...wlllllllllbd..........",
        "..........illlllllllbd..........",
        "..........illlllllllbd..........",
        "..........illlllllllbd..........",
        "..........illlllllllbd..........",
        "..........ilwiiiiiiibd..ll......",
        "..........ilsssssssibd...l......",
        "..........ilsssssssibd...l......",
        "..........ilwiiiiiiibd..ll......",
        "..........ilssssssssbd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........i.........bd..........",
        "..........iddddddddddd..........",
        "........uuunuuuuuuuuuunuu.......",
        "................................",
        "................................",
    });
    return glyph;
}

namespace BatteryBudgetArt {

int rowsDrained(double c) {
    // At 0.9 s the quotient is 0, which gives one row; at 4.1 s it is 4, which gives five. At 8.0
    // s the sum would be nine, and the limit holds it at five.
    if (c < 0.9) return 0;
    // The nudge keeps a step's own instant (4.1 s is the fifth) on its side of the floor.
    return std::min(5, int(std::floor((c - 0.9) / 0.8 + 1e-9)) + 1);
}

namespace {

void fill(SolidScene::Canvas& c, int x0, int x1, int y0, int y1, float level) {
    // Both ends are included: 82 to 97 is 16 columns, and equal ends draw a single line.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) c.set(x, y, level);
}

void budgetBattery(SolidScene::Canvas& c, int budgetRows) {
    SleepPowerArt::glowRow(c, 55, 79, 100, 90, 6);
    fill(c, 86, 93, 13, 15, 4);
    fill(c, 86, 93, 13, 13, 5);
    // Later fills paint over earlier ones, so the body comes first, then its edges, the hollow
    // inside and the charge.
    fill(c, 80, 99, 16, 53, 3);
    // Level -1 empties the pixel, which rounds the two right corners.
    c.set(99, 16, -1);
    c.set(99, 53, -1);
    fill(c, 81, 98, 16, 16, 5);
    fill(c, 80, 80, 17, 52, 4);
    fill(c, 99, 99, 17, 52, 2);
    fill(c, 82, 97, 18, 51, 1);
    fill(c, 82, 97, 29, 51, 4);
    fill(c, 82, 97, 29, 29, 5);
    // With five rows left this fills 24 to 28 and brightens 24; with one left, only 28. With none,
    // those rows keep the dim inside.
    if (budgetRows >= 1) {
        fill(c, 82, 97, 29 - budgetRows, 28, 6);
        fill(c, 82, 97, 29 - budgetRows, 29 - budgetRows, 7);
    }
}

}  // namespace

SolidScene::Canvas scene(std::optional<double> time) {
    auto c = SleepPowerArt::emptyCanvas();
    const bool still = !time;
    const double t = SceneKit::loop(time, loopLength, 0);
    const int drained = still ? 0 : rowsDrained(t);
    // One second after the fifth row has drained at 4.1 s.
    const bool asleep = !still && t >= 5.1;
    // The still frame has a fixed glow width: 32 * 0.88 is 28.16, rounded to 28.
    const int w = still ? int(std::floor(32 * (1.32 / 1.5) + 0.5)) : SleepPowerArt::breathingGlowWidth(32, t, asleep);
    SleepPowerArt::glowRow(c, 54, 6, 69, 38, w);
    if (asleep) SleepPowerArt::crescentMoon(c, 38, 26 + SceneKit::dropOffset(t, 5.1));
    SolidScene::laptop(c, 8, 68, 50, 13);
    budgetBattery(c, 5 - drained);
    return c;
}

}  // namespace BatteryBudgetArt

std::vector<std::uint32_t> batteryBudgetIllustration(std::optional<double> time) {
    return SolidScene::pixels(SceneKit::loopFade(time, BatteryBudgetArt::loopLength), BatteryBudgetArt::scene(time));
}
