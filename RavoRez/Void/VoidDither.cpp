/*
 * Computes which rows the sheet's dissolving edge covers and paints them. Heights are measured
 * upwards from the bottom, while rows count down from the top. paint first samples the edge curve
 * per column into edgeY, derives the band from its highest and lowest points, then tabulates
 * coverage and glow level by distance and dithers each cell against a threshold. The stored arrays
 * are scratch space refilled by each full paint, so one VoidDitherEdge must not paint from two
 * threads at once.
 */
#include "RavoRez/Void/VoidDither.h"

#include "QuillmoorTokens/Dither.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double unit(double x) { return std::isnan(x) || x < 0 ? 0 : std::min(x, 1.0); }
double smoothstep(double x) { return x * x * (3 - 2 * x); }

// Tells how far the edge has dropped below the notch band, as a share of twice the depth. With
// depth 48 the effect is complete after a drop of 96; a drop of 24 gives 0.25, which smoothstep
// turns into 0.156, or a fringe of 7.5.
double dropK(const VoidGeometry& g, double depth) {
    const double drop = std::max(g.height - g.edgeY - g.notchHeight, 0.0);
    return std::min(drop / std::max(2 * depth, 1.0), 1.0);
}

}  // namespace

double VoidDitherEdge::effectiveDepth(const VoidGeometry& g) const {
    return params.depth * smoothstep(dropK(g, params.depth));
}

double VoidDitherEdge::effectiveGlowDepth(const VoidGeometry& g) const {
    // Uses the fringe depth for the ratio, not glowDepth, so both bands grow in step.
    return params.glowDepth * smoothstep(dropK(g, params.depth));
}

std::optional<VoidDitherBand> VoidDitherEdge::paint(const VoidGeometry& geo, const std::vector<std::uint32_t>& palette,
                                                    std::uint32_t* pixels, size_t count, bool measureOnly, int columns,
                                                    int rows, double width, double height, double t) {
    if (!geo.visible || palette.empty()) return std::nullopt;
    const double cell = params.cell;
    const int rowsTotal = std::max(int(std::ceil(height / cell)), 1);
    // The end is held at least 0.0001 after the start, so the division stays defined when the two
    // are equal or swapped.
    const double fade = smoothstep(unit((t - params.glowFadeStart) /
                                        (std::max(params.glowFadeEnd, params.glowFadeStart + 0.0001) - params.glowFadeStart)));
    const double d = effectiveDepth(geo);
    const double g = palette.size() > 1 && fade < 1 ? effectiveGlowDepth(geo) : 0;

    if (edgeY.size() != size_t(std::max(columns, 0))) edgeY.assign(size_t(std::max(columns, 0)), std::nanf(""));
    const double L = geo.left, R = geo.right, r = geo.radius, e = geo.edgeY;
    const bool fullWidth = L <= 0 && R >= width;
    int first = -1, last = -1;
    double maxY = -std::numeric_limits<double>::infinity(), minY = std::numeric_limits<double>::infinity();
    for (int c = 0; c < columns; ++c) {
        double x = cell * (c + 0.5);
        if (fullWidth) {
            // The last column's centre can lie past the right side, where the corner's square root
            // would be NaN.
            x = std::clamp(x, L, R);
        } else if (x < L || x > R) {
            edgeY[size_t(c)] = std::nanf("");
            continue;
        }
        double y;
        if (r > 0 && x < L + r) {
            // Solves the corner curve of makeVoidPath for y at a given x, so cells and path agree.
            // With r = 16 and x = L + 4, s is 0.5 and the edge sits 4 above e.
            const double s = 1 - std::sqrt((x - L) / r);
            y = e + r * s * s;
        } else if (r > 0 && x > R - r) {
            const double s = 1 - std::sqrt((R - x) / r);
            y = e + r * s * s;
        } else {
            const double q = unit((x - (L + r)) / std::max(R - L - 2 * r, 0.000001));
            // The same curve as the path's middle section; it dips by exactly bow at q = 0.5.
            y = e - 4 * geo.bow * q * (1 - q);
        }
        edgeY[size_t(c)] = float(y);
        if (first < 0) first = c;
        last = c;
        maxY = std::max(maxY, y);
        minY = std::min(minY, y);
    }
    if (first < 0) return std::nullopt;

    VoidDitherBand band;
    // Rows wholly above the glow need no dithering. With height 900, maxY 600, g 72 and cell 3
    // that is 228 / 3 = 76 rows, so the band starts at row 75.
    const int raw = int(std::floor((height - (g + maxY)) / cell));
    band.bodyRows = std::min(std::max(raw, 0), rowsTotal);
    band.firstRow = raw > 0 ? band.bodyRows - 1 : 0;
    const int end = std::min(rowsTotal, int(std::ceil((height - (minY - d)) / cell)));
    band.rowCount = std::max(end - band.firstRow, 0);
    band.minX = fullWidth ? -2 : cell * first;
    band.maxX = fullWidth ? width + 2 : cell * (last + 1);
    // edgeY is already updated at this point, but the pixels are untouched.
    if (measureOnly || !pixels) return band;

    // The loop below skips uncovered cells without writing, so old pixels must be cleared first.
    std::fill_n(pixels, std::min(size_t(std::max(columns, 0)) * size_t(std::max(rows, 0)), count), 0u);

    // The tables hold eight steps per unit of distance, counted from the bottom of the fringe.
    // They grow but do not shrink; entries past n are stale and are kept out of reach by the clamp
    // on j.
    const size_t n = size_t(std::ceil((d + g) * 8)) + 2;
    if (coverageTable.size() < n) coverageTable.resize(n);
    if (levelTable.size() < n) levelTable.resize(n);
    const double hold = unit(params.glowHold);
    // The glow is at full level over the lowest hold share of the fringe, then falls to 0 at g
    // above the edge. With d 48, g 72 and hold 0.5 the ramp is 96 long and starts 24 below the
    // edge.
    const double ramp = std::max((1 - hold) * d + g, 0.001);
    const double top = double(palette.size() - 1) * (1 - fade);
    for (size_t j = 0; j < n; ++j) {
        const double dist = double(j) / 8, s = dist - d;
        double cov = 1;
        if (d > 0 && s < 0) cov = params.falloff == 1 ? dist / d : std::pow(dist / d, params.falloff);
        double lv = 0;
        if (g > 0 && s < g) {
            const double x = unit((g - s) / ramp);
            lv = top * (params.glowCurve == 1 ? x : std::pow(x, params.glowCurve));
        }
        coverageTable[j] = float(cov);
        levelTable[j] = float(lv);
    }

    const float fd = float(d), fg = float(g);
    const int last_i = int(palette.size()) - 1;
    for (int k = 0; k < std::min(band.rowCount, rows); ++k) {
        const int row = band.firstRow + k;
        const float yc = float(height - (row + 0.5) * cell);
        std::uint32_t* out = pixels + size_t(k) * size_t(columns);
        // Stops before a row that would not fit in the buffer.
        if (size_t(k + 1) * size_t(columns) > count) break;
        for (int c = first; c <= last; ++c) {
            const float ey = edgeY[size_t(c)];
            if (std::isnan(ey)) continue;
            const float dy = yc - ey;
            if (dy < -fd) continue;
            if (dy >= fg) {
                out[c] = palette[0];
                continue;
            }
            const size_t j = std::min(size_t((dy + fd) * 8), n - 1);
            // Takes the absolute row, not k, so the pattern stays fixed on the screen while the
            // band moves.
            const float thr = Bayer8::threshold(c, row);
            if (coverageTable[j] <= thr) continue;
            const float lv = levelTable[j];
            int i = int(lv);
            // Dithers between neighbouring tones: level 2.3 gives tone 3 where the threshold is
            // below 0.3 and tone 2 elsewhere.
            if (thr < lv - float(i)) ++i;
            out[c] = palette[size_t(std::min(i, last_i))];
        }
    }
    return band;
}
