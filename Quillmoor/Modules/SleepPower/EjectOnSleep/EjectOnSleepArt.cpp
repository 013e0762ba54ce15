/*
 * Draws the card icon and the two looping pictures, the Mac falling asleep and the Mac waking, as
 * flat canvases of brightness levels. Each scene function turns an optional time into a position
 * `t` in the 6 s loop, derives the state of the Mac and of the drive from fixed moments in that
 * loop, and paints glow, moon, laptop and drive onto a fresh canvas. With no time given it paints
 * a still frame showing how its story ends. The paint functions turn that canvas into pixels with
 * the fade of the loop. Nothing is kept between calls except the icon, so frames may be asked for
 * in any order.
 */
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepArt.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/Modules/SleepPower/SleepPowerArt.h"

#include <cmath>

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const PixelGlyph& ejectOnSleepIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "...............wi...............",
        "..............wwii..............",
        ".............wwwiii.............",
        "............wwwwiiii............",
        "...........wwwwwiiiii...........",
        "..........wwwwwwiiiiii..........",
        ".........wwwwwwwiiiiiii.........",
        "................................",
        ".........wwwwwwwiiiiiii.........",
        ".........wwwwwwwiiiiiii.........",
        "................................",
        "................................",
        ".....llllllllllllllllllllll.....",
        "....slllllllllllllllllllllld....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbbdddddddddddbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbwwbbbd....",
        "....sbbbbbbbbbbbbbbbbbwwbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        ".....dddddddddddddddddddddd.....",
        "......nnnnnnnnnnnnnnnnnnnnn.....",
        "......nnnnnnnnnnnnnnnnnnnnn.....",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}

namespace EjectOnSleepArt {

namespace {

// A filled box without its four corner cells.
void roundedBox(SolidScene::Canvas& c, int x0, int x1, int y0, int y1, float level) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const bool corner = (x == x0 || x == x1) && (y == y0 || y == y1);
            if (!corner) c.set(x, y, level);
        }
}

void moonAt(SolidScene::Canvas& c, double row) { SleepPowerArt::crescentMoon(c, 34, row); }

}  // namespace

void drawDrive(SolidScene::Canvas& c, DriveLook look) {
    // The faint glow under the drive: level 2 for x 79 to 90, where the cell's centre lies less
    // than 6 from 85, and level 1 towards both ends. It only raises a cell, so brighter light
    // already on that row stays.
    for (int x = 69; x <= 100; ++x) {
        const float level = std::fabs(x + 0.5 - 85) < 6 ? 2.0f : 1.0f;
        if (c.at(x, 51) < level) c.set(x, 51, level);
    }
    SolidScene::polyline(c, {{61, 48}, {66, 48}, {71, 46}}, 3);
    // While changing, body and light both take level 3, the level of the outline, so the drive
    // looks flat for a moment between its lit (4 and 7) and dimmed (2 and 2) states.
    const float body = look == DriveLook::connected ? 4 : look == DriveLook::changing ? 3 : 2;
    const float light = look == DriveLook::connected ? 7 : look == DriveLook::changing ? 3 : 2;
    roundedBox(c, 72, 97, 38, 49, 3);
    // Inset by one cell on each side, so the level 3 box beneath remains visible as an outline;
    // the light must come last or the body would cover it.
    roundedBox(c, 73, 96, 39, 48, body);
    c.set(92, 46, light);
    c.set(93, 46, light);
}

SolidScene::Canvas asleepScene(std::optional<double> time) {
    auto c = SleepPowerArt::emptyCanvas();
    const bool still = !time;
    const double t = SceneKit::loop(time, loopLength, 0);
    // The still frame is tested before `t` here and below, since it has to show the finished state
    // whatever `t` holds without a time.
    const bool asleep = still || t >= 1.6;
    SleepPowerArt::glowRow(c, 54, 6, 61, 34, SleepPowerArt::breathingGlowWidth(28, t, asleep));
    if (asleep) moonAt(c, 24 + (still ? 0 : SceneKit::dropOffset(t, 1.6)));
    SolidScene::laptop(c, 8, 60, 50, 12);
    // The latest moment is tested first: at 2.5 the drive is past 2.4 but not 2.7, so it is
    // changing; at 3.0 it is ejected.
    drawDrive(c, still || t >= 2.7 ? DriveLook::ejected : t >= 2.4 ? DriveLook::changing : DriveLook::connected);
    return c;
}

SolidScene::Canvas wakeScene(std::optional<double> time) {
    auto c = SleepPowerArt::emptyCanvas();
    const bool still = !time;
    const double t = SceneKit::loop(time, loopLength, 0);
    const bool asleep = !still && t < 1.6;
    if (asleep) {
        SleepPowerArt::glowRow(c, 54, 6, 61, 34, 5);
        moonAt(c, 24);
        SolidScene::laptop(c, 8, 60, 50, 12);
    } else {
        SleepPowerArt::glowRow(c, 53, 7, 60, 34, 11);
        SolidScene::screen(c, 12, 56, 12, 50, 1);
    }
    // The drive trails the Mac, which wakes at 1.6: ejected until 2.1, changing until 2.4, then
    // connected.
    drawDrive(c, !still && t < 2.1 ? DriveLook::ejected : !still && t < 2.4 ? DriveLook::changing : DriveLook::connected);
    return c;
}

std::vector<std::uint32_t> paintAsleepScene(std::optional<double> time) {
    return SolidScene::pixels(SceneKit::loopFade(time, loopLength), asleepScene(time));
}

std::vector<std::uint32_t> paintWakeScene(std::optional<double> time) {
    return SolidScene::pixels(SceneKit::loopFade(time, loopLength), wakeScene(time));
}

}  // namespace EjectOnSleepArt
