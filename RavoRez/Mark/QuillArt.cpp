/*
 * Turns one fixed polyline into a smooth curve and draws it in two ways. Both outline and cells
 * run the same chain, smooth and then catmullRom, take the bounds of the result and scale it to
 * the asked height; they differ in sampling density, and outline also flips y. The cells path goes
 * on to stamp a tapered brush at each sample and reduces the brightness to four tones with an
 * ordered dither. Cells carries its origin, scale and inset along, so other design points such as
 * the eyes can be placed on the raster before image turns it into pixels.
 */
#include "RavoRez/Mark/QuillArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QuillArt {

namespace {

// Our mark: an open loop that starts low in the middle, runs round the left,
// over the top and down the right, stopping short of its start.
constexpr int tracePoints[31][2] = {
    {694, 1250}, {598, 1245}, {502, 1224}, {413, 1184}, {339, 1124}, {285, 1049}, {254, 964},  {246, 876},
    {255, 789},  {277, 707},  {309, 628},  {349, 551},  {401, 478},  {467, 410},  {548, 355},  {643, 318},
    {744, 304},  {845, 313},  {938, 343},  {1020, 387}, {1091, 440}, {1153, 500}, {1209, 565}, {1256, 637},
    {1291, 717}, {1308, 804}, {1302, 895}, {1270, 982}, {1214, 1060}, {1140, 1124}, {1055, 1172}};

// Row-major 8 x 8 thresholds, 0 to 63 once each, indexed as x + 8 * y. The source lines hold 22
// values and do not line up with matrix rows.
const int bayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
                       6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
                       49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// Expects x in 0 to 1, which the callers ensure with clamp01; outside that range the cubic turns
// back the other way.
double smoothstep(double x) { return x * x * (3 - 2 * x); }
// std::clamp would let NaN through, so it becomes 0 first.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

struct Bounds {
    double minX, maxX, minY, maxY;
};
// An empty list yields inverted infinite bounds, so callers must pass at least one point.
Bounds boundsOf(const std::vector<QPointF>& pts) {
    Bounds b{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& p : pts) {
        b.minX = std::min(b.minX, p.x());
        b.maxX = std::max(b.maxX, p.x());
        b.minY = std::min(b.minY, p.y());
        b.maxY = std::max(b.maxY, p.y());
    }
    return b;
}

}  // namespace

const std::vector<QPointF>& trace() {
    static const std::vector<QPointF> points = [] {
        std::vector<QPointF> v;
        for (const auto& p : tracePoints) v.emplace_back(p[0], p[1]);
        return v;
    }();
    return points;
}

const std::vector<QPointF>& traceEyes() {
    static const std::vector<QPointF> eyes = {{640, 610}, {900, 610}};
    return eyes;
}

std::optional<Tone> toneFromRaw(std::uint8_t raw) {
    if (raw > 3) return std::nullopt;
    return static_cast<Tone>(raw);
}

Tone Cells::tone(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Tone::none;
    const size_t i = size_t(y) * size_t(width) + size_t(x);
    // The fields are public, so tones may hold fewer than width * height entries; a missing one
    // reads as none.
    return i < tones.size() ? tones[i] : Tone::none;
}

// traceOrigin is the corner of the smoothed curve's bounds, not of the raw points, and lands on
// (inset, inset).
QPointF Cells::cellPoint(QPointF p) const {
    return {inset + (p.x() - traceOrigin.x()) * scale, inset + (p.y() - traceOrigin.y()) * scale};
}

std::vector<QPointF> smooth(const std::vector<QPointF>& points, int passes) {
    std::vector<QPointF> cur = points;
    for (int k = 0; k < passes && cur.size() > 2; ++k) {
        std::vector<QPointF> next = cur;
        // Reads the previous pass and writes a copy, so the result does not depend on the order of
        // points. The loop skips both ends, which keeps the curve from shrinking there.
        for (size_t i = 1; i + 1 < cur.size(); ++i) next[i] = 0.25 * cur[i - 1] + 0.5 * cur[i] + 0.25 * cur[i + 1];
        cur = std::move(next);
    }
    return cur;
}

std::vector<QPointF> catmullRom(const std::vector<QPointF>& p, int s) {
    if (p.size() < 2 || s < 1) return p;
    std::vector<QPointF> ext;
    ext.reserve(p.size() + 2);
    // A mirrored extra point at each end gives the first and last segments the four neighbours the
    // formula needs.
    ext.push_back(2 * p[0] - p[1]);
    ext.insert(ext.end(), p.begin(), p.end());
    ext.push_back(2 * p.back() - p[p.size() - 2]);
    std::vector<QPointF> out;
    out.reserve((p.size() - 1) * size_t(s) + 1);
    for (size_t i = 1; i < p.size(); ++i) {
        const QPointF A = ext[i - 1], B = ext[i], C = ext[i + 1], D = ext[i + 2];
        for (int j = 0; j < s; ++j) {
            const double t = double(j) / s, t2 = t * t, t3 = t2 * t;
            // At t = 0 this is exactly B, so the curve passes through the input points. t = 1 is
            // left to the next segment to avoid duplicates, and the last point is added after the
            // loop.
            out.push_back(0.5 * (2 * B + (C - A) * t + (2 * A - 5 * B + 4 * C - D) * t2 + (3 * B - A - 3 * C + D) * t3));
        }
    }
    out.push_back(p.back());
    return out;
}

Outline outline(double h, double lw) {
    const auto pts = catmullRom(smooth(trace(), 2), 12);
    const Bounds b = boundsOf(pts);
    const double scale = std::max(h - lw, 1.0) / std::max(b.maxY - b.minY, 1.0);
    Outline o;
    for (size_t i = 0; i < pts.size(); ++i) {
        // Half the line width stays free on each side so the stroke is not cut. Subtracting from h
        // flips y: the design's top, minY, lands at h - lw / 2.
        const QPointF q(lw / 2 + scale * (pts[i].x() - b.minX), h - lw / 2 - scale * (pts[i].y() - b.minY));
        if (i == 0)
            o.path.moveTo(q);
        else
            o.path.lineTo(q);
    }
    o.size = QSizeF(lw + (b.maxX - b.minX) * scale, h);
    return o;
}

Cells cells(int H, std::optional<double> radius, double halo, double haloLevel, int padding) {
    const double r = radius.value_or(std::max(0.09 * H, 1.2));
    // The dense sampling keeps neighbouring stamps close enough to merge: at H = 72 the 720 steps
    // are about a quarter of a cell long.
    const auto pts = catmullRom(smooth(trace(), 2), 24);
    const Bounds b = boundsOf(pts);
    const double m = r + padding;
    const double scale = std::max(H - 2 * m, 1.0) / std::max(b.maxY - b.minY, 1.0);
    const int W = int(std::ceil(2 * m + (b.maxX - b.minX) * scale));
    Cells c;
    c.width = std::max(W, 0);
    c.height = std::max(H, 0);
    c.traceOrigin = QPointF(b.minX, b.minY);
    c.scale = scale;
    c.inset = m;
    // The geometry is already filled in here, but tones stays empty.
    if (c.width < 1 || c.height < 1) return c;

    std::vector<QPointF> q;
    q.reserve(pts.size());
    for (const auto& p : pts) q.emplace_back(m + (p.x() - b.minX) * scale, m + (p.y() - b.minY) * scale);
    // Running arc length, so the taper below follows distance along the stroke rather than sample
    // index.
    std::vector<double> along(q.size(), 0);
    for (size_t i = 1; i < q.size(); ++i) {
        const QPointF d = q[i] - q[i - 1];
        along[i] = along[i - 1] + std::hypot(d.x(), d.y());
    }
    double L = along.back();
    if (L <= 1e-6) L = 1e-6;

    const size_t n = size_t(c.width) * size_t(c.height);
    std::vector<double> core(n, 0), spot(n, 0);
    // Limits each stamp to a box. At 4 * halo past the stroke's rim the glow has fallen to
    // exp(-4), about 0.018 of haloLevel.
    const double reach = 4 * halo + r;
    for (size_t i = 0; i < q.size(); ++i) {
        const double u = along[i] / L;
        const double a = clamp01(u / 0.1), bb = clamp01((1 - u) / 0.11);
        const double Sa = smoothstep(a), Sb = smoothstep(bb);
        // Tapers over the first 10 % and last 11 % of the length: the half-width is 0.45 r at the
        // start, r in the middle and 0.35 r at the end.
        const double w = r * (0.45 + 0.55 * Sa) * (0.35 + 0.65 * Sb);
        const double I = 0.12 + 0.88 * std::pow(Sa, 0.8) * std::pow(Sb, 0.8);
        const double o = 0.3 * w, g = std::max(0.55 * w, 0.5);
        const int x0 = std::max(int(std::floor(q[i].x() - reach)), 0);
        const int x1 = std::min(int(std::ceil(q[i].x() + reach)), c.width - 1);
        const int y0 = std::max(int(std::floor(q[i].y() - reach)), 0);
        const int y1 = std::min(int(std::ceil(q[i].y() + reach)), c.height - 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const double d = std::hypot(cx - q[i].x(), cy - q[i].y());
                const double k = clamp01(w + 0.5 - d);
                const size_t at = size_t(y) * size_t(c.width) + size_t(x);
                const double glow = halo > 0 ? haloLevel * std::exp(-std::max(d - w, 0.0) / halo) : 0;
                // Taking the maximum instead of a sum keeps overlapping stamps from adding up, so
                // core stays independent of the sampling density.
                core[at] = std::max(core[at], I * std::max(smoothstep(k), glow));
                // The highlight is a Gaussian spot shifted up and left by 0.3 w, as if lit from
                // that corner.
                const double e = std::hypot(cx - (q[i].x() - o), cy - (q[i].y() - o));
                spot[at] = std::max(spot[at], I * std::exp(-(e * e) / (g * g)));
            }
        }
    }
    c.tones.resize(n, Tone::none);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const size_t at = size_t(y) * size_t(c.width) + size_t(x);
            const double T = (bayer[(x & 7) + 8 * (y & 7)] + 0.5) / 64;
            Tone t = Tone::none;
            // Tested from brightest to darkest, so the first match wins. With core = 0.6 and a
            // weak spot, body takes T < 0.3, which is 19 of 64 thresholds, and glow takes the
            // rest, since 2.2 * 0.6 exceeds 1. Empty cells start to appear once core drops below
            // about 0.45, just where body ends.
            if (T < (std::min(core[at], spot[at]) - 0.25) * 0.9)
                t = Tone::light;
            else if (T < 2 * (core[at] - 0.45))
                t = Tone::body;
            else if (T < 2.2 * core[at])
                t = Tone::glow;
            c.tones[at] = t;
        }
    }
    return c;
}

QImage image(const Cells& c, const QuillColor& glow, const QuillColor& body, const QuillColor& light,
             const std::vector<Extra>& extra, int k) {
    if (c.width < 1 || c.height < 1) return {};
    k = std::max(k, 1);
    // A colour with no sRGB form draws as opaque black.
    auto pixel = [](const QuillColor& col) { return col.sRGB() ? col.quillPixels() : QuillColor(0, 0, 0, 1).quillPixels(); };
    // Indexed by the numeric value of Tone, so the order must match the enum; none is fully
    // transparent.
    const std::uint32_t palette[4] = {0, pixel(glow), pixel(body), pixel(light)};
    std::vector<std::uint32_t> px(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) px[size_t(y) * size_t(c.width) + size_t(x)] = palette[int(c.tone(x, y))];
    // Extras replace the cell's pixel without blending, and a later entry for the same cell wins.
    // Those outside the raster are skipped.
    for (const auto& [x, y, col] : extra)
        if (x >= 0 && x < c.width && y >= 0 && y < c.height) px[size_t(y) * size_t(c.width) + size_t(x)] = pixel(col);
    QImage img(c.width * k, c.height * k, QImage::Format_RGBA8888_Premultiplied);
    // QImage is null when its buffer cannot be allocated.
    if (img.isNull()) return {};
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Bytes R, G, B, A in memory on this little-endian layout.
            const std::uint32_t p = px[size_t(y / k) * size_t(c.width) + size_t(x / k)];
            std::memcpy(&row[x], &p, 4);
        }
    }
    return img;
}

}  // namespace QuillArt
