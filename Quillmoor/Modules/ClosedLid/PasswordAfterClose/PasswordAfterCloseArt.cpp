/*
 * Paints the two looping animations cell by cell. A scene function gives the same time to its
 * canvas function, which picks and draws the picture, and to dimming, then passes both results to
 * SolidScene::pixels. Canvas and dimming must wrap at the same loop length, or the fade would
 * drift away from the picture. With no time, both canvases show how their story ends, undimmed.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseArt.h"

#include <algorithm>
#include <cmath>

namespace PasswordAfterCloseArt {
namespace {

constexpr double closeLoop = 6.4;
constexpr double unlockLoop = 6.8;

void fill(SolidScene::Canvas& c, int left, int right, int top, int bottom, float level) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) c.set(x, y, level);
}

void raise(SolidScene::Canvas& c, int x, int y, float level) {
    if (c.at(x, y) < level) c.set(x, y, level);
}

// The open Mac's screen with one window on a softly glowing desktop.
void desktop(SolidScene::Canvas& c) {
    SolidScene::screen(c, 8, 64, 12, 52, 1);
    for (int y = 40; y <= 49; ++y)
        for (int x = 12; x <= 60; ++x)
            if (std::abs(x - 36) + (49 - y) * 2 < 20) c.set(x, y, 2);
    fill(c, 18, 46, 19, 37, 3);
    fill(c, 18, 46, 19, 21, 4);
}

// The lock screen: a small padlock above the password field.
void lockScreen(SolidScene::Canvas& c, int dots) {
    SolidScene::screen(c, 8, 64, 12, 52, 1);
    for (int x = 33; x <= 39; ++x) c.set(x, 20, 4);
    for (int y = 21; y <= 23; ++y) c.set(33, y, 4), c.set(39, y, 4);
    fill(c, 31, 41, 24, 30, 4);
    c.set(36, 27, 1);
    fill(c, 23, 49, 35, 39, 2);
    for (int i = 0; i < dots; ++i) c.set(26 + i, 37, 6);
}

// The Touch ID key with a fingerprint inside, at a brightness level.
void touchIDKey(SolidScene::Canvas& c, float level) {
    fill(c, 80, 97, 30, 51, 1);
    for (int x = 80; x <= 97; ++x) c.set(x, 30, level), c.set(x, 51, level);
    for (int y = 30; y <= 51; ++y) c.set(80, y, level), c.set(97, y, level);
    for (int y = 33; y <= 48; ++y)
        for (int x = 83; x <= 94; ++x) {
            // Cells 0 to 1, 2.5 to 3.5 and 5 to 6 away from the centre are lit, which gives the
            // ridges; the 0.8 stretches the rings vertically.
            const double d = std::hypot(x - 88.5, (y - 40.5) * 0.8);
            if (d <= 6.5 && std::fmod(d, 2.5) < 1.0) c.set(x, y, level);
        }
}

// Negative times count as 0 and later ones wrap: 7.0 s in the 6.4 s loop is 0.6 s. No time also
// gives 0, so callers test the optional itself to tell a still frame from the loop's start.
double loopTime(std::optional<double> time, double length) { return time ? std::fmod(std::max(*time, 0.0), length) : 0.0; }

}  // namespace

float keyLevel(double time, double start, float from, float to) {
    if (time < start) return from;
    // The tiny addend keeps a time on a step's edge from rounding down a step. With start 2.4,
    // from 7 and to 2, time 2.9 gives step 2 and level 5.
    const int step = std::min(5, static_cast<int>(std::floor((time - start) / 0.24 + 1e-9)));
    return from + (to - from) * static_cast<float>(step) / 5.0f;
}

// Fills between 0.8 s and 2.6 s; 1.7 s is halfway, so 10 dots.
int passwordDots(double time) { return static_cast<int>(std::floor(std::clamp((time - 0.8) / 1.8, 0.0, 1.0) * 20 + 1e-9)); }

int dimming(std::optional<double> time, double length) {
    if (!time) return 0;
    const double t = loopTime(time, length);
    // u is 0 at both ends of the loop and above 1 in the middle. At 0.175 s it is 0.5, which takes
    // 4 levels off; at 0 s all 8 go.
    const double u = std::min((length - t) / 0.4, t / 0.35);
    if (u > 1) return 0;
    return static_cast<int>(std::ceil((1 - std::max(u, 0.0)) * 8));
}

SolidScene::Canvas closeCanvas(std::optional<double> time) {
    SolidScene::Canvas c(108, 72);
    const double t = loopTime(time, closeLoop);
    if (time && t < 1.6) {
        desktop(c);
    } else {
        for (int x = 6; x <= 66; ++x) raise(c, x, 54, std::abs(x - 36) <= 5 ? 2.0f : 1.0f);
        SolidScene::laptop(c, 8, 64, 50, 12);
    }
    touchIDKey(c, time ? keyLevel(t, 2.4, 7, 2) : 2.0f);
    return c;
}

SolidScene::Canvas unlockCanvas(std::optional<double> time) {
    SolidScene::Canvas c(108, 72);
    const double t = loopTime(time, unlockLoop);
    if (time && t < 3.0) lockScreen(c, passwordDots(t));
    else desktop(c);
    touchIDKey(c, time ? keyLevel(t, 3.6, 2, 7) : 7.0f);
    return c;
}

std::vector<std::uint32_t> closeScene(std::optional<double> time) {
    return SolidScene::pixels(dimming(time, closeLoop), closeCanvas(time));
}

std::vector<std::uint32_t> unlockScene(std::optional<double> time) {
    return SolidScene::pixels(dimming(time, unlockLoop), unlockCanvas(time));
}

}  // namespace PasswordAfterCloseArt
