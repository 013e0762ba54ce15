/*
 * Paints both illustrations from scratch for a given time, keeping no state between frames.
 * closedPage and openPage turn the time into a Fan value, fan() draws that value, and the two
 * scene functions add the laptop or screen, the glow and the wisps around it. The fan's speed
 * change and the lid's opening share spinUpAt, which keeps them in step.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostScenes.h"

#include "Quillmoor/ModuleFramework/Art/SceneKit.h"

#include <cmath>

using namespace SolidScene;

namespace FanBoostScene {

namespace {

// breathing and the scene functions pass the same length as a literal 6.5, so a new period has to
// be set there too. The 6.5 in fast is a speed and unrelated.
constexpr double period = 6.5;
constexpr double slow = 1.6, fast = 6.5;  // rad/s
constexpr double spinUpAt = 1.4;

// Rounds down to a step of 7.5 degrees, so the blades move in ticks: about 12 a second at the slow
// speed and 50 at the fast one.
double stepped(double angle) {
    const double step = M_PI / 24;
    return std::floor(angle / step) * step;
}

}  // namespace

Fan closedPage(std::optional<double> time) {
    if (!time) return {0.3, true, 3};
    const double t = SceneKit::loop(time, period, 0);
    if (t < spinUpAt) return {stepped(slow * t), false, 1};
    // Starts from the 2.24 rad turned by the switch at 1.4 s, so the blades do not jump when the
    // speed changes. At t = 2 the angle is 2.24 + 6.5 * 0.6 = 6.14 before stepping. The gauge
    // shows two bars until 1.6 s, then three.
    return {stepped(slow * spinUpAt + fast * (t - spinUpAt)), true, t < 1.6 ? 2 : 3};
}

Fan openPage(std::optional<double> time) {
    if (!time) return {0.3, false, 1};
    const double t = SceneKit::loop(time, period, 0);
    if (t < spinUpAt) return {stepped(fast * t), true, 3};
    // The blades dim at once at 1.4 s, while the gauge falls later: three bars until 1.7 s, two
    // until 2.0 s, then one.
    return {stepped(fast * spinUpAt + slow * (t - spinUpAt)), false, t < 1.7 ? 3 : t < 2.0 ? 2 : 1};
}

bool lidOpen(std::optional<double> time) { return !time || SceneKit::loop(time, period, 0) >= spinUpAt; }

}  // namespace FanBoostScene

namespace {

using FanBoostScene::Fan;

double breathing(std::optional<double> time) {
    if (!time) return 2.32;
    // Swings between 2.08 and 2.5 every 1.75 s.
    return 1.9 + 0.6 * (0.65 + 0.35 * std::sin(2 * M_PI * SceneKit::loop(time, 6.5, 0) / 1.75));
}

// A heat wisp: a short wavy line rising from (x, bottom).
void wisp(Canvas& c, int x, int bottom, double t) {
    for (int k = 0; k < 7; ++k) {
        const double sway = std::sin((k + t * 5) / 1.6);
        c.set(SolidScene::round(x + sway), bottom - k, k < 2 ? 3.0f : k < 5 ? 2.0f : 1.0f);
    }
}

void fan(Canvas& c, const Fan& f) {
    // The housing with its four screws.
    for (int y = 12; y <= 40; ++y)
        for (int x = 68; x <= 96; ++x) c.set(x, y, (x == 68 || x == 96 || y == 12 || y == 40) ? 4.0f : 1.0f);
    for (auto [x, y] : {std::pair{70, 14}, {94, 14}, {70, 38}, {94, 38}}) c.set(x, y, 6);
    disc(c, 82, 26, 12.5, 2);
    // Four blades, each a fan of rays over a quarter of its turn.
    const float blade = f.bright ? 7.0f : 4.0f;
    // Blades start a quarter turn apart. Each is seven rays 0.08 rad apart, as the eighth would
    // fall at 0.56, past the 0.55 limit.
    for (int b = 0; b < 4; ++b) {
        const double base = f.angle + b * M_PI / 2;
        for (double a = base; a <= base + 0.55; a += 0.08)
            polyline(c, {{82 + 3 * std::cos(a), 26 + 3 * std::sin(a)}, {82 + 11 * std::cos(a), 26 + 11 * std::sin(a)}}, blade);
    }
    disc(c, 82, 26, 2.5, 8);
    // The speed gauge: three bars of 7 cells.
    for (int bar = 0; bar < 3; ++bar)
        for (int y = 47; y <= 48; ++y)
            for (int x = 70 + 9 * bar; x < 77 + 9 * bar; ++x) c.set(x, y, bar < f.bars ? 6.0f : 2.0f);
}

}  // namespace

std::vector<std::uint32_t> fanBoostClosedScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    const double t = SceneKit::loop(time, 6.5, 0);
    menuBar(c, 4, 104, 3, 1);
    laptop(c, 8, 60, 50, 12);
    glowBar(c, 8, 60, 54, 3, breathing(time));
    // The x * 0.1 shifts each wisp's phase so the three do not sway in unison.
    for (int x : {22, 34, 46}) wisp(c, x, 36, t + x * 0.1);
    fan(c, FanBoostScene::closedPage(time));
    return pixels(SceneKit::loopFade(time, 6.5), c);
}

std::vector<std::uint32_t> fanBoostOpenScene(std::optional<double> time) {
    Canvas c(SceneKit::width, SceneKit::height);
    if (FanBoostScene::lidOpen(time)) {
        screen(c, 12, 56, 12, 50, 3);
        glowBar(c, 12, 56, 53, 3, breathing(time));
    } else {
        laptop(c, 8, 60, 50, 12);
        glowBar(c, 8, 60, 54, 3, breathing(time));
    }
    fan(c, FanBoostScene::openPage(time));
    return pixels(SceneKit::loopFade(time, 6.5), c);
}
