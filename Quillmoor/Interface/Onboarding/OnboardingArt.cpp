/*
 * Builds two brush figures as cell rasters, along with maps saying how far along the stroke each
 * cell lies. markSamples and drawArrow lay out closely spaced round samples, rasterize merges them
 * into ink and sheen, and inkPixels picks a tone per cell. markTrace and markProgress look back
 * from a cell to its nearest sample, so they rely on markSamples giving the same result for the
 * same size. Cached getters fill their map on the first request and return references into it;
 * entries are not evicted.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingArt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Dither.h"
#include "RavoRez/Mark/QuillArt.h"

namespace OnboardingArt {
namespace {

// NaN becomes 0 here, since std::clamp would pass it through.
double limit01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
// Smoothstep. It only stays within 0...1 for input in that range, so callers apply limit01 first.
double S(double v) { return v * v * (3 - 2 * v); }

// The four caches are heap-allocated and not freed, so no destructor runs on them at exit.
// std::map nodes do not move on insertion, which keeps returned references valid while further
// sizes are added.
std::map<std::string, InkField>& fieldCache() {
    static auto* c = new std::map<std::string, InkField>;
    return *c;
}
std::map<std::string, std::vector<double>>& traceCache() {
    static auto* c = new std::map<std::string, std::vector<double>>;
    return *c;
}
std::map<std::string, Pixels>& pixelCache() {
    static auto* c = new std::map<std::string, Pixels>;
    return *c;
}
std::map<std::string, std::vector<double>>& progressCache() {
    static auto* c = new std::map<std::string, std::vector<double>>;
    return *c;
}

std::string markKey(int w, int h) { return "mark:" + std::to_string(w) + "x" + std::to_string(h); }
std::string arrowKey(int n) { return "arrow:" + std::to_string(n); }

// Index of the nearest sample centre; the first wins on equal distance.
size_t nearestSample(const std::vector<Sample>& samples, double px, double py) {
    size_t best = 0;
    double bestD = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < samples.size(); ++i) {
        const double dx = samples[i].x - px, dy = samples[i].y - py;
        const double d = dx * dx + dy * dy;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

struct ArrowGeometry {
    double r0, a, b, m;
};
// The shaft joins (a, b) and (b, a); m is the barb length. For n = 100, a = 22, b = 78, m = 0.46 *
// 56 = 25.76 and r0 = 4.2. The 1.2 floor applies up to n = 28.
ArrowGeometry arrowGeometry(int n) {
    const double a = 0.22 * n, b = n - a;
    return {std::max(1.2, 0.042 * n), a, b, 0.46 * (b - a)};
}

}  // namespace

std::uint32_t deepPixel() {
    static const std::uint32_t p = Quill::Color::deep.quillPixels();
    return p;
}
std::uint32_t bluePixel() {
    static const std::uint32_t p = Quill::Color::blue.quillPixels();
    return p;
}
std::uint32_t lightPixel() {
    static const std::uint32_t p = Quill::Color::light.quillPixels();
    return p;
}

double hash01(std::uint64_t s) {
    std::uint64_t z = s + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The shift leaves 53 bits, which a double holds exactly, and the factor is 2^-53, so the
    // result stays below 1.
    return static_cast<double>((z ^ (z >> 31)) >> 11) * (1.0 / 9007199254740992.0);
}

double hash01(std::uint64_t x, std::uint64_t y) { return hash01((x * 73856093ull) ^ (y * 19349663ull)); }

// Passes through every control point and returns (n - 1) * steps + 1 points: 3 controls at 40
// steps give 81. steps must be positive.
std::vector<std::pair<double, double>> catmullRom(const std::vector<std::pair<double, double>>& p, int steps) {
    if (p.size() < 2) return p;
    const size_t n = p.size();
    std::vector<std::pair<double, double>> ext;
    ext.reserve(n + 2);
    // The end segments need a control beyond each end, made by mirroring the neighbour. Controls 0
    // and 10 gain -10 and 20, which puts the midpoint at 5.
    ext.push_back({2 * p[0].first - p[1].first, 2 * p[0].second - p[1].second});
    ext.insert(ext.end(), p.begin(), p.end());
    ext.push_back({2 * p[n - 1].first - p[n - 2].first, 2 * p[n - 1].second - p[n - 2].second});
    std::vector<std::pair<double, double>> out;
    out.reserve((n - 1) * static_cast<size_t>(steps) + 1);
    auto cr = [](double q0, double q1, double q2, double q3, double t) {
        return 0.5 * (2 * q1 + (q2 - q0) * t + (2 * q0 - 5 * q1 + 4 * q2 - q3) * t * t +
                      (3 * q1 - q0 - 3 * q2 + q3) * t * t * t);
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto& q0 = ext[i];
        const auto& q1 = ext[i + 1];
        const auto& q2 = ext[i + 2];
        const auto& q3 = ext[i + 3];
        for (int k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            out.push_back({cr(q0.first, q1.first, q2.first, q3.first, t), cr(q0.second, q1.second, q2.second, q3.second, t)});
        }
    }
    // Each segment stops short of t = 1, where the next begins, so the last point is added here.
    out.push_back(p.back());
    return out;
}

MarkSamples markSamples(int w, int h) {
    std::vector<std::pair<double, double>> control;
    for (const auto& q : QuillArt::trace()) control.push_back({q.x(), q.y()});
    const auto P = catmullRom(control, 40);
    double minX = P[0].first, maxX = minX, minY = P[0].second, maxY = minY;
    for (const auto& [x, y] : P) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // The smaller ratio fits both axes without distortion and leaves 4.5 cells on each side of the
    // tighter one. A 200 by 100 trace in 109 by 109 cells gets s = min(0.5, 1) = 0.5, with margins
    // of 4.5 and 29.5.
    const double s = std::min((w - 9) / (maxX - minX), (h - 9) / (maxY - minY));
    const double ox = (w - (maxX - minX) * s) / 2 - s * minX;
    const double oy = (h - (maxY - minY) * s) / 2 - s * minY;
    // Running length, so that u measures distance along the stroke and not the count of unevenly
    // spaced points.
    std::vector<double> L(P.size(), 0);
    for (size_t i = 1; i < P.size(); ++i) L[i] = L[i - 1] + std::hypot(P[i].first - P[i - 1].first, P[i].second - P[i - 1].second);
    MarkSamples out;
    out.samples.reserve(P.size());
    for (size_t i = 0; i < P.size(); ++i) {
        const double u = L.back() > 0 ? L[i] / L.back() : 0;
        // The stroke eases in over its first 10% and out over its last 11%. At u = 0.05, head and
        // H are both 0.5, giving a radius factor of 0.45 + 0.275 = 0.725 and a tail of 0.5.
        const double head = u / 0.1, end = (1 - u) / 0.11;
        const double H = S(limit01(head)), E = S(limit01(end));
        Sample smp;
        smp.x = ox + s * P[i].first;
        smp.y = oy + s * P[i].second;
        smp.r = s * 38.6484375 * 1.2 * (1 + 0.1 * std::sin(23 * u + 1.3) + 0.06 * std::sin(61 * u)) * (0.45 + 0.55 * H) *
                (0.35 + 0.65 * E);
        // The max keeps only positive half waves; the even power would otherwise turn the negative
        // ones into dips too.
        smp.level = (0.12 + 0.88 * std::pow(H, 0.8) * std::pow(E, 0.8)) *
                    (1 - 0.15 * std::pow(std::max(std::sin(19 * u + 2.2), 0.0), 4));
        smp.sheen = 0.95 * smp.level * S(limit01(0.35 + 0.6 * std::sin(17 * u + 0.7) + 0.4 * std::sin(41 * u)));
        smp.tail = std::max(0.0, 1 - std::min(head, end));
        out.samples.push_back(smp);
        out.positions.push_back(u);
    }
    const auto& eyes = QuillArt::traceEyes();
    const double radii[2] = {64, 70};
    for (size_t i = 0; i < eyes.size() && i < 2; ++i) out.discs.push_back({ox + s * eyes[i].x(), oy + s * eyes[i].y(), s * radii[i]});
    out.softness = std::max(0.55, 18.1875 * s);
    return out;
}

// Works at twice the resolution and averages down; A, B and C collect ink, sheen and tail. Samples
// merge by max, not by sum, so dense overlap does not build up and their order does not matter.
InkField rasterize(int w, int h, const std::vector<Sample>& samples, double k, double g, double q) {
    InkField field;
    if (w <= 0 || h <= 0) return field;
    const int W = 2 * w, Hh = 2 * h;
    std::vector<float> A(static_cast<size_t>(W) * Hh, 0), B(A.size(), 0), C(A.size(), 0);
    const double kd = std::max(k, 0.001);
    // Covers the square around a centre, clipped to the raster, so samples may lie partly outside.
    // Index i sits at (i + 0.5) / 2: i = 5 is 2.75 cells.
    auto visit = [&](double cx, double cy, double reach, auto&& f) {
        const int i0 = std::max(0, static_cast<int>(std::floor(2 * (cx - reach))));
        const int i1 = std::min(W - 1, static_cast<int>(std::ceil(2 * (cx + reach))));
        const int j0 = std::max(0, static_cast<int>(std::floor(2 * (cy - reach))));
        const int j1 = std::min(Hh - 1, static_cast<int>(std::ceil(2 * (cy + reach))));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const double px = (i + 0.5) / 2, py = (j + 0.5) / 2;
                f(static_cast<size_t>(j) * W + i, std::hypot(px - cx, py - cy));
            }
    };
    for (const auto& smp : samples) {
        // At 3 * k past the radius the halo has dropped to e^-3, about 5% of g, so little is lost
        // beyond.
        visit(smp.x, smp.y, smp.r + 3 * k + 1, [&](size_t at, double d) {
            const double core = S(limit01((smp.r + 0.45 - d) / 0.9));
            const double halo = g * std::exp(-std::max(d - smp.r, 0.0) / kd);
            A[at] = std::max(A[at], static_cast<float>(smp.level * std::max(core, halo)));
            // Reaches 0.6 cells further than the core, so the stroke's soft edge is speckled too.
            if (smp.tail > 0) C[at] = std::max(C[at], static_cast<float>(smp.tail * S(limit01((smp.r + 1.05 - d) / 0.9))));
        });
        if (smp.sheen > 0) {
            const double sigma = std::max(0.5 * smp.r, 0.3);
            visit(smp.x - 0.12 * smp.r, smp.y - 0.12 * smp.r, 2.5 * sigma, [&](size_t at, double d) {
                B[at] = std::max(B[at], static_cast<float>(smp.sheen * std::exp(-d * d / (sigma * sigma))));
            });
        }
    }
    field.ink.resize(static_cast<size_t>(w) * h);
    field.sheen.resize(field.ink.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = 0, b = 0, c = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = static_cast<size_t>(2 * y + dy) * W + (2 * x + dx);
                    a += A[at], b += B[at], c += C[at];
                }
            a /= 4, b /= 4, c /= 4;
            const double n = hash01(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
            // c sets the speckle strength, from q up to 0.55 on the dry ends. With n = 0.5 and q =
            // 0.05 the factor is 0.975 at c = 0 and 0.725 at c = 1.
            const double f = 1 - n * (0.55 * c + q * (1 - c));
            const size_t at = static_cast<size_t>(y) * w + x;
            field.ink[at] = static_cast<float>(a * f);
            field.sheen[at] = static_cast<float>(std::min(a * f, b * f));
        }
    return field;
}

// w must be the width the field was rasterised with, because positions are recovered from the
// index. Cells that get no tone stay 0, which markProgress and arrowProgress read as empty.
Pixels inkPixels(const InkField& field, int w) {
    Pixels out(field.ink.size(), 0);
    if (w <= 0) return out;
    for (size_t i = 0; i < field.ink.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
        const double thr = Bayer8::threshold(x, y);
        const double ink = field.ink[i], sheen = field.sheen[i];
        // The first match wins, so lighter tones are tested first. Sheen 0.1 and ink 0.7 give the
        // limits 0.1, 2 * 0.25 = 0.5 and 1.54. At ink 0.45 the blue limit reaches zero.
        if (thr < sheen) out[i] = lightPixel();
        else if (thr < 2 * (ink - 0.45)) out[i] = bluePixel();
        else if (thr < 2.2 * ink) out[i] = deepPixel();
    }
    return out;
}

const InkField& markField(int w, int h) {
    auto& cache = fieldCache();
    const auto key = markKey(w, h);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const auto m = markSamples(w, h);
    return cache.emplace(key, rasterize(w, h, m.samples, m.softness, 0.34, 0.05)).first->second;
}

const Pixels& markPixels(int w, int h) {
    auto& cache = pixelCache();
    const auto key = markKey(w, h);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    return cache.emplace(key, inkPixels(markField(w, h), w)).first->second;
}

std::vector<Disc> markDiscs(int w, int h) { return markSamples(w, h).discs; }

// Reads the soft field, not the dithered pixels, so cells the dither left blank can have a value
// too. Cells with almost no ink get -1.
const std::vector<double>& markTrace(int w, int h) {
    auto& cache = traceCache();
    const auto key = markKey(w, h);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const auto m = markSamples(w, h);
    const auto& field = markField(w, h);
    double Lc = 0;
    for (size_t i = 1; i < m.samples.size(); ++i)
        Lc += std::hypot(m.samples[i].x - m.samples[i - 1].x, m.samples[i].y - m.samples[i - 1].y);
    std::vector<double> trace(field.ink.size(), -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y) * w + x;
            if (!(field.ink[at] > 0.002f)) continue;
            const size_t n = nearestSample(m.samples, x + 0.5, y + 0.5);
            const double d = std::hypot(m.samples[n].x - (x + 0.5), m.samples[n].y - (y + 0.5));
            // Adding the distance from the path, as a share of its length, puts edge cells after
            // central ones. With Lc = 200, a cell 3 away from position 0.5 gets 0.515. The sum can
            // pass 1.
            trace[at] = m.positions[n] + (Lc > 0 ? d / Lc : 0);
        }
    return cache.emplace(key, std::move(trace)).first->second;
}

// Unlike markTrace, covers just the cells that received a tone and adds no distance, so their
// values stay within 0...1.
const std::vector<double>& markProgress(int w, int h) {
    auto& cache = progressCache();
    const auto key = markKey(w, h);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const auto m = markSamples(w, h);
    const auto& pixels = markPixels(w, h);
    std::vector<double> progress(pixels.size(), -1);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!pixels[i]) continue;
        const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
        progress[i] = m.positions[nearestSample(m.samples, x + 0.5, y + 0.5)];
    }
    return cache.emplace(key, std::move(progress)).first->second;
}

// The shaft runs from its dry end at (a, b) to the tip at (b, a); the barbs lead back from the tip
// along x and y. All three strokes have the same radius and level at the tip, so they join evenly.
Pixels drawArrow(int n) {
    const auto [r0, a, b, m] = arrowGeometry(n);
    std::vector<Sample> samples;
    const int shaft = 6 * n;
    for (int k = 0; k <= shaft; ++k) {
        const double t = shaft > 0 ? static_cast<double>(k) / shaft : 0;
        Sample s;
        s.x = a + (b - a) * t;
        s.y = b - (b - a) * t;
        s.r = r0 * (0.55 + 0.45 * S(limit01(t / 0.4)));
        s.level = 0.18 + 0.82 * std::pow(S(limit01(t / 0.55)), 0.8);
        s.sheen = 0.9 * s.level * S(limit01(2 * (t - 0.25)));
        s.tail = std::max(0.0, 1 - t / 0.35);
        samples.push_back(s);
    }
    const int barb = 3 * n;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k <= barb; ++k) {
            const double t = barb > 0 ? static_cast<double>(k) / barb : 0;
            Sample s;
            s.x = side == 0 ? b - m * t : b;
            s.y = side == 0 ? a : a + m * t;
            s.r = r0 * (1 - 0.25 * t);
            s.level = 1 - 0.2 * t;
            s.sheen = 0.8 * (1 - t);
            s.tail = 0;
            samples.push_back(s);
        }
    return inkPixels(rasterize(n, n, samples, 0.7, 0.34, 0.05), n);
}

const Pixels& arrowPixels(int n) {
    auto& cache = pixelCache();
    const auto key = arrowKey(n);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    return cache.emplace(key, drawArrow(n)).first->second;
}

const std::vector<double>& arrowProgress(int n) {
    auto& cache = progressCache();
    const auto key = arrowKey(n);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const auto& pixels = arrowPixels(n);
    const auto g = arrowGeometry(n);
    std::vector<double> progress(pixels.size(), -1);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!pixels[i]) continue;
        const int x = static_cast<int>(i % static_cast<size_t>(n)), y = static_cast<int>(i / static_cast<size_t>(n));
        // Projects the cell centre onto the shaft: (a, b) gives 0, the tip 1 and a barb's far end
        // 1 - 0.46 / 2 = 0.77. Ink spreading past either end is clamped.
        progress[i] = limit01(((x + 0.5 - g.a) - (y + 0.5 - g.b)) / (2 * (g.b - g.a)));
    }
    return cache.emplace(key, std::move(progress)).first->second;
}

}  // namespace OnboardingArt
