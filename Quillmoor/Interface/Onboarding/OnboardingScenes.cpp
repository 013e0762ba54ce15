/*
 * Computes the onboarding's pixel animations as functions of time, without state between frames.
 * Timelines wrap the time into a loop and turn it into a pose; scenes paint that pose as
 * brightness levels from 0 to 3 on a canvas, which dithers fractions into the palette's words. The
 * welcome and finale scenes skip the canvas and recolour ready-made pixels instead. Painting order
 * matters, since some strokes overwrite what is below them and others can just brighten it.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingScenes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "QuillmoorTokens/Dither.h"

namespace {

// NaN is handled first because clamp would pass it through.
double limit01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
double S(double v) { return v * v * (3 - 2 * v); }
long nearest(double v) { return std::lround(v); }
double thr(int x, int y) { return Bayer8::threshold(x, y); }
double fmodPositive(double a, double b) {
    const double m = std::fmod(a, b);
    // std::fmod keeps the sign of a, so -1 with a period of 7 is lifted to 6.
    return m < 0 ? m + b : m;
}

// deep becomes blue, blue becomes light, light stays light.
std::uint32_t brighten(std::uint32_t p) {
    const int level = OnboardingScenes::levelOf(p);
    // Empty cells stay empty, so a passing shine can't spill outside the shape.
    return level == 0 ? p : OnboardingScenes::palette(std::min(level + 1, 3));
}

// Rows of one heart must be equally long: analyticsScene takes the width from the first row and
// reads each row with it.
const std::vector<std::string> smallHeart{".#.#.", "#####", "#####", ".###.", "..#.."};
const std::vector<std::string> largeHeart{".##.##.", "#######", "#######", ".#####.", "..###..", "...#..."};
const std::vector<std::string> optionGlyph{"####....####", "...#........", "....#.......",
                                           ".....#......", "......#.....", ".......#####"};

}  // namespace

void SceneCanvas::put(int x, int y, double level) {
    // Cells off the canvas are dropped, so shapes may overlap the edges.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    cells[static_cast<size_t>(y) * width + x] = static_cast<float>(level);
}

void SceneCanvas::raise(int x, int y, double level) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    auto& c = cells[static_cast<size_t>(y) * width + x];
    // Keeps the brighter value, so glows don't darken what was painted before.
    c = std::max(c, static_cast<float>(level));
}

void SceneCanvas::fillRect(int x0, int y0, int x1, int y1, double level) {
    // The end column and row are excluded. From 3 x 3 cells up, the four corner cells are left out
    // to look rounded.
    const bool rounded = x1 - x0 >= 3 && y1 - y0 >= 3;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (rounded && (x == x0 || x == x1 - 1) && (y == y0 || y == y1 - 1)) continue;
            put(x, y, level);
        }
}

void SceneCanvas::capsule(double ax, double ay, double bx, double by, double radius, double level) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Finds the nearest point on the segment, as a fraction of its length, for the cell's
            // centre. A segment of no length becomes a disc around its start.
            const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
            if (std::hypot(px - (ax + t * dx), py - (ay + t * dy)) <= radius) put(x, y, level);
        }
}

void SceneCanvas::softEllipse(double cx, double cy, double rx, double ry, double level) {
    if (!(level > 0)) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double q = std::hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry);
            // Full level in the centre, half of it halfway out and nothing at the rim.
            if (q < 1) raise(x, y, level * (1 - S(q)));
        }
}

OnboardingArt::Pixels SceneCanvas::pixels() const {
    OnboardingArt::Pixels out(cells.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double raw = at(x, y);
            const double v = std::isnan(raw) ? 0 : std::clamp(raw, 0.0, 3.0);
            int f = static_cast<int>(std::floor(v));
            // A fraction becomes the share of cells lifted by one level: at 1.35, cells with a
            // threshold below 0.35 get level 2 and the others level 1. Level 3 has nothing above
            // it.
            if (f < 3 && thr(x, y) < v - f) f += 1;
            out[static_cast<size_t>(y) * width + x] = OnboardingScenes::palette(f);
        }
    return out;
}

namespace OnboardingScenes {

std::uint32_t palette(int level) {
    switch (level) {
        case 1: return OnboardingArt::deepPixel();
        case 2: return OnboardingArt::bluePixel();
        case 3: return OnboardingArt::lightPixel();
        default: return 0;
    }
}

int levelOf(std::uint32_t p) {
    if (p == 0) return 0;
    if (p == OnboardingArt::deepPixel()) return 1;
    if (p == OnboardingArt::bluePixel()) return 2;
    if (p == OnboardingArt::lightPixel()) return 3;
    // A word outside the palette counts as empty.
    return 0;
}

double heartbeat(double t) {
    const double m = fmodPositive(t, 2.2);
    auto beat = [](double x) {
        if (x < 0) return 0.0;
        if (x < 0.07) return x / 0.07;
        return std::exp(-(x - 0.07) / 0.2);
    };
    if (t < 0) return 0;
    // Two beats per 2.2 s, the second 0.32 s later and at 0.7 strength. At 0.39 s the first has
    // faded to about 0.2 while the second peaks, giving 0.7.
    return std::max({beat(m), 0.7 * beat(m - 0.32), 0.0});
}

OnboardingArt::Pixels welcomeDrawIn(double t) {
    constexpr int W = 72, H = 60;
    const auto& F = OnboardingArt::markField(W, H);
    const auto& T = OnboardingArt::markTrace(W, H);
    double tmax = -1;
    for (double v : T) tmax = std::max(tmax, v);
    if (tmax < 0) tmax = 1;
    const double h = t / 2;
    // The front's position along the trace, half linear and half eased. The extra 0.32 is the 0.12
    // delay plus the 0.2 ramp of the sheen below, so at 2 s even the last cell has its full sheen.
    const double P = (tmax + 0.32) * (0.5 * h + 0.5 * S(limit01(h)));
    OnboardingArt::Pixels out(T.size(), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t at = static_cast<size_t>(y) * W + x;
            // Negative trace values mark cells outside the drawing.
            if (T[at] < 0) continue;
            const double a = P - T[at];
            if (!(a > 0)) continue;
            const double i = F.ink[at] * S(limit01(a / 0.2));
            const double g = F.sheen[at] * S(limit01((a - 0.12) / 0.2));
            const double th = thr(x, y);
            // Tested from brightest to darkest, so the first match wins. Without sheen, an ink of
            // 0.5 gives blue below a threshold of 0.1 and deep for the rest.
            if (th < g) out[at] = palette(3);
            else if (th < 2 * (i - 0.45)) out[at] = palette(2);
            else if (th < 2.2 * i) out[at] = palette(1);
        }
    return out;
}

OnboardingArt::Pixels welcomeScene(std::optional<double> t) {
    constexpr int W = 72, H = 60;
    const auto& finished = OnboardingArt::markPixels(W, H);
    if (!t) return finished;
    // Draws in for 2 s, rests for 1 s, then repeats a 3.4 s shine every 7 s. At 11 s, r is 8 and m
    // is 1, so the second shine is under way.
    if (*t < 2) return welcomeDrawIn(*t);
    const double r = *t - 3;
    if (r < 0) return finished;
    const double m = fmodPositive(r, 7);
    if (m >= 3.4) return finished;
    // Runs from -0.15 to 1.15, so the shine's centre starts before progress 0 and ends past 1.
    const double c = 1.3 * S(limit01(m / 3.4)) - 0.15;
    const auto& progress = OnboardingArt::markProgress(W, H);
    auto out = finished;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t at = static_cast<size_t>(y) * W + x;
            if (!out[at] || progress[at] < 0) continue;
            const double z = (progress[at] - c) / 0.07;
            // The shine is a dithered bell curve: at its centre cells with a threshold below 0.7
            // brighten, and one width away those below about 0.26.
            if (std::abs(z) < 3 && thr(x, y) < 0.7 * std::exp(-z * z)) out[at] = brighten(out[at]);
        }
    return out;
}

OnboardingArt::Pixels analyticsScene(std::optional<double> t) {
    constexpr int W = 60, H = 50;
    SceneCanvas canvas(W, H);
    const auto& mark = OnboardingArt::markPixels(W, H);
    for (size_t i = 0; i < mark.size(); ++i) canvas.cells[i] = static_cast<float>(levelOf(mark[i]));
    const double p = t ? heartbeat(*t) : 0;
    for (const auto& disc : OnboardingArt::markDiscs(W, H)) {
        // Discs at least 5 cells across get the larger heart.
        const auto& glyph = 2 * disc.r >= 5 ? largeHeart : smallHeart;
        const int gw = static_cast<int>(glyph[0].size()), gh = static_cast<int>(glyph.size());
        const long left = nearest(disc.x - gw / 2.0), top = nearest(disc.y - gh / 2.0);
        // The halo goes first and can just brighten the mark, then the heart overwrites both. With
        // no time given p is 0, which leaves a faint halo and hearts at level 2.
        canvas.softEllipse(left + gw / 2.0, top + gh / 2.0, gw / 2.0 + 2.5, gh / 2.0 + 2.5, 0.35 + 0.65 * p);
        for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx)
                if (glyph[static_cast<size_t>(gy)][static_cast<size_t>(gx)] == '#')
                    canvas.put(static_cast<int>(left) + gx, static_cast<int>(top) + gy, 2 + 0.95 * p);
        // A constant highlight on the heart's left edge, painted last so the pulse doesn't cover
        // it.
        canvas.put(static_cast<int>(left), static_cast<int>(top) + 1, 3);
    }
    return canvas.pixels();
}

OnboardingArt::Pixels finaleScene(std::optional<double> t) {
    constexpr int N = 36;
    const auto& base = OnboardingArt::arrowPixels(N);
    if (!t) return base;
    const double m = fmodPositive(*t, 4.2);
    auto out = base;
    if (m < 1.8) {
        // Reaches 1.25 after 1.5 s and holds there until the shine's window ends at 1.8 s.
        const double c = 1.45 * S(limit01(m / 1.5)) - 0.2;
        const auto& progress = OnboardingArt::arrowProgress(N);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const size_t at = static_cast<size_t>(y) * N + x;
                if (!out[at] || progress[at] < 0) continue;
                const double z = (progress[at] - c) / 0.12;
                if (std::abs(z) < 3 && thr(x, y) < 0.6 * std::exp(-z * z)) out[at] = brighten(out[at]);
            }
    }
    if (m >= 1.25 && m < 2.4) {
        // Shifts the arrow one cell up and right, shine included. A second buffer keeps moved
        // cells from being read again, and the loop bounds keep x + 1 and y - 1 inside the 36 x 36
        // picture.
        OnboardingArt::Pixels moved(out.size(), 0);
        for (int y = 1; y < N; ++y)
            for (int x = 0; x <= 34; ++x) {
                const auto p = out[static_cast<size_t>(y) * N + x];
                if (p) moved[static_cast<size_t>(y - 1) * N + (x + 1)] = p;
            }
        out = std::move(moved);
    }
    return out;
}

HowItWorksPose howItWorksTimeline(double t) {
    const double m = fmodPositive(t, 4.8);
    HowItWorksPose pose;
    // One ramp up minus a later ramp gives a pulse: 0 until 0.45 s, 1 from 0.6 to 2.75 s, and 0
    // again from 2.9 s. The mark below works the same way.
    pose.press = limit01((m - 0.45) / (0.6 - 0.45)) - limit01((m - 2.75) / (2.9 - 2.75));
    if (m < 0.8) pose.angle = 105;
    else if (m < 2) {
        const double x = limit01((m - 0.8) / 1.2);
        // The lid gathers speed as it falls: halfway through, at 1.4 s, it is still at 78.75
        // degrees.
        pose.angle = 105 * (1 - x * x);
    } else if (m < 3.7) pose.angle = 0;
    else if (m < 4.5) pose.angle = 105 * S(limit01((m - 3.7) / (4.5 - 3.7)));
    else pose.angle = 105;
    pose.mark = limit01((m - 2) / (2.4 - 2)) - limit01((m - 3.4) / (3.75 - 3.4));
    // Jumps to 1 as the lid shuts and decays to about 0.02 by 3.7 s, where it is cut off.
    pose.glow = m >= 2 && m < 3.7 ? std::exp(-(m - 2) / 0.45) : 0;
    return pose;
}

OnboardingArt::Pixels optionKeyScene(double p) {
    SceneCanvas c(39, 54);
    // A full press lowers the cap by two rows and a half press by one; the base's last row stays
    // at 43.
    const int d = static_cast<int>(nearest(2 * p));
    const int top = 20 + d;
    c.softEllipse(19.5, 45, 17, 3.2, 0.55 + 0.35 * p);
    if (p > 0) c.softEllipse(19.5, d + 31, 19, 15, 0.55 * p);
    c.fillRect(6, top + 2, 32, 44, 1);
    for (int x = 7; x <= 30; ++x) c.put(x, 43, 0.7);
    c.fillRect(7, top, 31, top + 19, 1.3 + 0.7 * p);
    for (int x = 8; x <= 29; ++x) c.put(x, top, 1.75 + 0.7 * p);
    for (size_t gy = 0; gy < optionGlyph.size(); ++gy)
        for (size_t gx = 0; gx < optionGlyph[gy].size(); ++gx)
            if (optionGlyph[gy][gx] == '#') c.put(13 + static_cast<int>(gx), top + 7 + static_cast<int>(gy), 2.4 + 0.6 * p);
    return c.pixels();
}

OnboardingArt::Pixels lidScene(double a, double k, double g) {
    SceneCanvas c(66, 54);
    const double rad = a * M_PI / 180;
    // The lid turns about a hinge near (16, 43): 0 degrees lies flat to the right, 90 stands
    // upright and 105 leans back. Rows grow downwards, hence the minus signs before the sine.
    const double co = std::cos(rad), si = std::sin(rad);
    c.softEllipse(33.5, 47, 25, 3.4, 0.5 + 0.9 * g);
    // The screen's light starts at 12 degrees, is at half strength at 47 and full from 82.
    const double L = S(limit01((a - 12) / 70));
    if (L > 0) {
        for (int y = 0; y <= 41; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Turns the cell's offset from the hinge into a distance along the lid and one
                // across it, towards the deck. Light falls off across and stays within the lid's
                // length.
                const double u = x + 0.5 - 16, w = y + 0.5 - 43;
                const double along = co * u - si * w, across = co * w + si * u;
                if (along > 3 && along < 34 && across > 1.5 && across < 8)
                    c.raise(x, y, 1.1 * L * std::exp(-(across - 1.5) / 3));
            }
    }
    std::vector<std::pair<int, int>> arc;
    for (int i = 0; i <= 240; ++i) {
        const double ang = i * 105.0 / 240 * M_PI / 180;
        const std::pair<int, int> pt{static_cast<int>(std::floor(16 + 36.5 * std::cos(ang))),
                                     static_cast<int>(std::floor(43 - 36.5 * std::sin(ang)))};
        // Neighbouring samples often share a cell. Dropping repeats first makes the step of 2
        // below light alternate cells, which gives an even dotted arc.
        if (arc.empty() || arc.back() != pt) arc.push_back(pt);
    }
    for (size_t i = 0; i < arc.size(); i += 2) c.raise(arc[i].first, arc[i].second, 1);
    for (int x = 15; x <= 51; ++x) {
        c.put(x, 43, 2);
        c.put(x, 44, 1.45);
    }
    c.put(18, 45, 1);
    c.put(49, 45, 1);
    c.capsule(16, 42.5, 16 + 35 * co, 42.5 - 35 * si, 0.9, 1.7);
    if (L > 0)
        c.capsule(16 + 2 * co + 1.1 * si, 42.5 - 2 * si + 1.1 * co, 16 + 34 * co + 1.1 * si, 42.5 - 34 * si + 1.1 * co, 0.5,
                  1.6 + 1.4 * L);
    if (k > 0) {
        const auto& mark = OnboardingArt::markPixels(26, 22);
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 26; ++x) {
                const int level = levelOf(mark[static_cast<size_t>(y) * 26 + x]);
                // k is the share of the mark that shows: at 0.5, cells with a threshold below 0.5
                // appear.
                if (level && thr(x + 17, y + 12) < k) c.put(x + 17, y + 12, level);
            }
    }
    return c.pixels();
}

ScreenDarkPose screenDarkTimeline(double t) {
    const double m = fmodPositive(t, 7);
    ScreenDarkPose pose;
    if (m < 1.6) pose.lid = 1;
    else if (m < 2.6) {
        const double x = limit01(m - 1.6);
        pose.lid = 1 - x * x;
    } else if (m < 5) pose.lid = 0;
    else if (m < 5.9) pose.lid = S(limit01((m - 5) / (5.9 - 5)));
    else pose.lid = 1;
    // Keep the periods tied to the 7 s loop: the scroll gains 14 lines, the number after which
    // screenDarkScene repeats its code, the comet runs 5 times and the glow 4 times, so the wrap
    // shows no jump.
    pose.scroll = 20 + 2 * m;
    pose.phase = m / 1.4 - std::floor(m / 1.4);
    pose.glow = (0.65 + 0.35 * std::sin(2 * M_PI * m / 1.75)) * (1 - pose.lid);
    pose.screen = std::nullopt;
    return pose;
}

std::vector<int> codeLine(long n, int width) {
    constexpr std::uint64_t K = 2654435761ull;
    // The line comes from hashes of its number, so it looks the same on each frame while it
    // scrolls. The products are unsigned and may wrap.
    const std::uint64_t un = static_cast<std::uint64_t>(n);
    auto H = [](std::uint64_t s) { return OnboardingArt::hash01(s); };
    const size_t L = static_cast<size_t>(
        std::min<long>(12 + static_cast<long>(std::trunc(H((un * K) ^ 81006ull) * (width - 16))), width));
    std::vector<int> line;
    const bool indented = H((un * K) ^ 0x9E37ull) < 0.35;
    if (indented) line.insert(line.end(), {0, 0, 0, 2});
    else line.push_back(3);
    line.push_back(0);
    for (std::uint64_t k = 0; line.size() < L; ++k) {
        const int len = 2 + static_cast<int>(std::trunc(6 * H(((31 * un + k) * K) ^ 121509ull)));
        int level = 2;
        if (indented && H(((17 * un + k) * K) ^ 162012ull) < 0.3) level = 1;
        for (int i = 0; i < len && line.size() < L; ++i) line.push_back(level);
        // A run is cut at L but still gets its gap, so a line can end up one blank cell longer
        // than L.
        line.push_back(0);
    }
    return line;
}

OnboardingArt::Pixels screenDarkScene(const ScreenDarkPose& pose) {
    SceneCanvas c(108, 72);
    c.softEllipse(54, 62, 44, 3.6, 0.5 + 0.55 * pose.glow);
    for (int x = 33; x <= 73; x += 2) c.put(x, 67, 1);
    const long p = nearest(41 * pose.phase);
    const double comet[5] = {3, 2, 2, 1.5, 1.5};
    for (int k = 0; k <= 4; ++k)
        if (p >= k) c.put(static_cast<int>(33 + p - k), 67, comet[k]);
    const int H = static_cast<int>(nearest(48 * pose.lid));
    const int Hc = std::max(H, 1);
    // Unless the pose sets it, brightness follows the lid: dark up to 0.2 open, half at 0.5 and
    // full from 0.8.
    const double B = pose.screen ? *pose.screen : S(limit01((pose.lid - 0.2) / 0.6));
    auto deck = [&] {
        for (int x = 12; x <= 95; ++x) {
            c.put(x, 56, 2);
            c.put(x, 57, 1.5);
        }
        for (int x = 13; x <= 94; ++x) c.put(x, 58, 1);
        for (int x = 48; x <= 59; ++x) c.put(x, 57, 0.75);
    };
    // Under three rows there is no room for a screen, so the lid becomes a single edge line.
    if (H < 3) {
        for (int x = 12; x <= 95; ++x) c.put(x, 55, 1.7);
        deck();
        return c.pixels();
    }
    c.fillRect(12, 56 - Hc, 96, 56, 1.35);
    for (int x = 13; x <= 94; ++x) c.put(x, 56 - Hc, 1.75);
    if (H >= 6) c.put(54, 57 - Hc, 1);
    if (H == 3) {
        deck();
        return c.pixels();
    }
    for (int y = std::max(58 - Hc, 0); y <= 54; ++y)
        for (int x = 14; x <= 93; ++x) c.put(x, y, 0);
    // The number of levels taken off the code: half brightness gives 1, so 3 shows as 2, 2 as 1,
    // and 1 disappears. At 3 nothing would be left, so the lines are skipped.
    const int dim = B <= 0 ? 3 : static_cast<int>(std::floor((1 - std::min(B, 1.0)) * 3));
    if (dim < 3) {
        const long N = static_cast<long>(std::floor(pose.scroll));
        const double f = pose.scroll - N;
        int previousRow = 57 - Hc;
        for (int i = 0; i <= 12; ++i) {
            const int row = (58 - Hc) + static_cast<int>(std::trunc((Hc - 3) * (3.0 * i + 3) / 44));
            // Thirteen lines are squeezed into the lid's height, and one that would touch the line
            // above is left out. With the lid half open, Hc is 24: the first line lands on row 35,
            // the second would land on 36 and is dropped, and the third gets 38.
            if (!(row < 55 && row > previousRow + 1)) continue;
            previousRow = row;
            const long number = N - (12 - i);
            if (number < 0) continue;
            const auto line = codeLine(number % 14, 74);
            // The newest line is typed out by the scroll's fraction: at 0.5, a line of 40 cells
            // shows 20, with the cursor at column 37.
            const size_t shown = i == 12 ? static_cast<size_t>(std::floor(f * line.size())) : line.size();
            for (size_t j = 0; j < shown; ++j)
                if (line[j] > dim) c.put(17 + static_cast<int>(j), row, line[j] - dim);
            if (i == 12) c.put(17 + static_cast<int>(shown), row, 3 - dim);
        }
    }
    deck();
    return c.pixels();
}

double optionOptionPress(std::optional<double> t) {
    // With no time given the keys rest fully pressed. Otherwise they go down from 0.6 to 0.72 s
    // and up from 2.3 to 2.45 s of each 3.6 s loop.
    if (!t) return 1;
    const double u = fmodPositive(*t, 3.6);
    return limit01((u - 0.6) / 0.12) - limit01((u - 2.3) / 0.15);
}

}  // namespace OnboardingScenes
