/*
 * Draws two looping illustrations as brightness levels on a small canvas and turns them into
 * pixels. Each scene function maps the given time to a position in one loop, picks the shapes for
 * that moment from fixed cue times, and paints from back to front: desk glow, moon or windows,
 * then the laptop. A fade value travels beside the canvas and is applied only in the final
 * conversion. Without a time, a fixed, undimmed still is drawn instead.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <algorithm>
#include <cmath>

using namespace SolidScene;

namespace {

// Five whole 1.75 s pulses of the awake glow fit in one loop, so the glow meets itself at the
// seam.
constexpr double period = 8.75;

// Halves away from zero.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

// The shared easing: 10 rows until the start, into place over 0.6 s.
int dropOffset(double t, double start) {
    // Smoothstep: 10 rows at the start, 5 after 0.3 s, 0 from 0.6 s on. Before the start the clamp
    // holds it at 10.
    const double s = std::clamp((t - start) / 0.6, 0.0, 1.0);
    return nearest((1 - s * s * (3 - 2 * s)) * 10);
}

// Only ever brightens, so a pixel that is already lighter keeps its level.
void raise(Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// Row 56, columns 6 to 73: level 2 within the half-width of the middle, 1 beyond.
void deskGlow(Canvas& c, double intensity) {
    // Intensity 1.5 already gives the full half-width of 34. The sleeping 0.25 gives 6, which
    // lights columns 34 to 45.
    const double w = std::floor(std::min(intensity / 1.5, 1.0) * 34 + 0.5);
    for (int x = 6; x <= 73; ++x) raise(c, x, 56, std::abs(x + 0.5 - 40) < w ? 2.0f : 1.0f);
}

// Swings between 1.08 and 1.5, so the peak just reaches the widest glow. The still uses a fixed
// value inside that range.
double awakeIntensity(std::optional<double> time, double t) {
    if (!time) return 1.32;
    return (std::sin(2 * t * M_PI / 1.75) * 0.35 + 0.65) * 0.6 + 0.9;
}

// A filled block with its four corners left out.
void body(Canvas& c, int x, int y, int w, int h, float level) {
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k)
            if (!((r == 0 || r == h - 1) && (k == 0 || k == w - 1))) c.set(x + k, y + r, level);
}

// 14 by 10: typing dots (frame 0 to 2), or a usage meter filled to the end.
void agentWindow(Canvas& c, int x, int y, std::optional<int> typingFrame) {
    body(c, x, y, 14, 10, 3);
    for (int k = 1; k <= 12; ++k) c.set(x + k, y, 4);
    if (typingFrame) {
        for (int i = 0; i < 3; ++i) {
            const float level = i == *typingFrame ? 6 : 2;
            c.set(x + 3 + 3 * i, y + 5, level);
            c.set(x + 4 + 3 * i, y + 5, level);
        }
        return;
    }
    // The meter's trough is 9 by 3; the bright bar inside it leaves a one-pixel margin all round.
    for (int r = 4; r <= 6; ++r)
        for (int k = 3; k <= 11; ++k) c.set(x + k, y + r, 2);
    for (int k = 4; k <= 10; ++k) c.set(x + k, y + 5, 7);
}

// 14 by 14 with a round face and one hand; direction 0 is up, clockwise in eighths.
void clock(Canvas& c, int x, int y, int direction) {
    // Rows grow downwards, so a step of -1 in y points up.
    static const int steps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    body(c, x, y, 14, 14, 3);
    for (int k = 1; k <= 12; ++k) c.set(x + k, y, 4);
    disc(c, x + 7, y + 7.5, 5, 2);
    c.set(x + 7, y + 7, 7);
    // C++ keeps the sign in %, and the wake scene passes negative directions: -1 becomes 7, -8
    // becomes 0.
    const int d = ((direction % 8) + 8) % 8;
    for (int n = 1; n <= 3; ++n) c.set(x + 7 + n * steps[d][0], y + 7 + n * steps[d][1], 7);
}

// A disc of radius 8 with a brighter left rim, into which a second, offset disc is cut to leave a
// crescent. The cut sets lit pixels to 0 whatever they belong to, so anything that overlaps it has
// to be drawn afterwards.
void moon(Canvas& c, double cy, bool stars) {
    for (int y = static_cast<int>(std::floor(cy - 9)); y <= cy + 9; ++y) {
        if (y >= 72) continue;
        for (int x = 29; x <= 47; ++x) {
            const double d = std::hypot(x - 38.0, y - cy);
            if (d > 8) continue;
            c.set(x, y, x < 38 && d > 6.8 ? 6 : 5);
        }
    }
    for (int y = static_cast<int>(std::floor(cy - 10)); y <= cy + 4; ++y)
        for (int x = 35; x <= 49; ++x)
            if (std::hypot(x - 42.0, y - (cy - 3.04)) <= 6.56 && c.at(x, y) > 0) c.set(x, y, 0);
    if (!stars) return;
    const int sx = 51, sy = nearest(cy - 7);
    c.set(sx, sy, 4);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) c.set(sx + dx, sy + dy, 3);
    c.set(48, nearest(cy + 3), 4);
}

void laptopOnCharger(Canvas& c) {
    laptop(c, 8, 72, 52, 13);
    charger(c, true);
    polyline(c, {{77, 54}, {80, 55}, {83, 58}, {90, 58}, {92, 56}, {92, 46}}, 3);
    for (int x = 72; x <= 76; ++x) {
        c.set(x, 53, 5);
        c.set(x, 54, 4);
    }
}

// Dim runs from 8 at the loop's ends to 0 between. At 0.175 s it is 4, from 0.35 s it is 0, and it
// climbs again over the last 0.4 s, which hides the jump back to the first picture.
int fade(std::optional<double> time, double t) {
    if (!time) return 0;
    const double v = std::clamp(std::min((period - t) / 0.4, t / 0.35), 0.0, 1.0);
    return static_cast<int>(std::ceil((1 - v) * 8));
}

}  // namespace

SleepUntilResetFrame sleepUntilResetLimitFrame(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, period, 0);
    // The still counts as asleep, so it shows the moon at its resting height.
    const bool asleep = !time || t >= 3.3;
    deskGlow(c, asleep ? 0.25 : awakeIntensity(time, t));
    if (asleep) {
        moon(c, 26 + (time ? dropOffset(t, 3.3) : 0), true);
    } else {
        // Four steps a second; the second window runs one dot ahead so that the two don't type in
        // unison.
        const int frame = static_cast<int>(std::floor(4 * t)) % 3;
        // An empty frame switches a window to the full meter: the first at 1.3 s, the second at
        // 2.4 s, both before sleep at 3.3 s.
        agentWindow(c, 22, 22, t >= 1.3 ? std::nullopt : std::optional<int>(frame));
        agentWindow(c, 42, 22, t >= 2.4 ? std::nullopt : std::optional<int>((frame + 1) % 3));
    }
    laptopOnCharger(c);
    return {c, fade(time, t)};
}

SleepUntilResetFrame sleepUntilResetWakeFrame(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, period, 0);
    if (!time) {
        deskGlow(c, 1.32);
        clock(c, 76, 8, 0);
        agentWindow(c, 32, 22, 1);
        laptopOnCharger(c);
        return {c, 0};
    }
    const bool asleep = t < 2.8;
    deskGlow(c, asleep ? 0.25 : awakeIntensity(time, t));
    // The moon outlasts sleep by 0.6 s, sinking 16 rows from 26 to 42 while its stars are already
    // gone. Until 2.8 s the clamp keeps it in place.
    if (t < 3.4) {
        const double s = std::clamp((t - 2.8) / 0.6, 0.0, 1.0);
        moon(c, 26 + nearest(s * s * (3 - 2 * s) * 16), t < 2.8);
    }
    // One eighth clockwise every 0.35 s, arriving upright at the wake. At 1 s the count is -6,
    // which is direction 2, pointing right.
    clock(c, 76, 8, t < 2.8 ? -static_cast<int>(std::ceil((2.8 - t) / 0.35)) : 0);
    if (t >= 3.6) agentWindow(c, 32, 22, static_cast<int>(std::floor(4 * t)) % 3);
    laptopOnCharger(c);
    return {c, fade(time, t)};
}

std::vector<std::uint32_t> sleepUntilResetLimitScene(std::optional<double> time) {
    const auto frame = sleepUntilResetLimitFrame(time);
    return pixels(frame.dim, frame.canvas);
}

std::vector<std::uint32_t> sleepUntilResetWakeScene(std::optional<double> time) {
    const auto frame = sleepUntilResetWakeFrame(time);
    return pixels(frame.dim, frame.canvas);
}
