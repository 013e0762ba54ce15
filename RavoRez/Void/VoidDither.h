#pragma once

// The sheet's lower edge dissolving into the screen: an ordered 8 x 8 dither
// on a grid of square cells below the edge, and a band of glow tones just
// inside it that fades out near the end of the close. The painter keeps its
// column and table arrays from frame to frame.

#include "RavoRez/Void/VoidShape.h"

#include <cstdint>
#include <optional>
#include <vector>

struct VoidDitherParams {
    double cell = 3;
    double depth = 48;
    double falloff = 1.3;
    double glowDepth = 72;
    double glowHold = 0.5;
    double glowCurve = 1.2;
    double glowFadeStart = 0.8;
    double glowFadeEnd = 0.92;
    bool operator==(const VoidDitherParams&) const = default;
};

struct VoidDitherBand {
    int bodyRows = 0;  // whole rows from the top inside the sheet above the glow
    double minX = 0;
    double maxX = 0;
    int firstRow = 0;  // one row above bodyRows: band and body overlap
    int rowCount = 0;
    bool operator==(const VoidDitherBand&) const = default;
};

struct VoidDitherEdge {
    VoidDitherParams params;
    std::vector<float> edgeY;  // per column; NaN where the sheet does not reach
    std::vector<float> coverageTable;
    std::vector<float> levelTable;

    double effectiveDepth(const VoidGeometry& g) const;
    double effectiveGlowDepth(const VoidGeometry& g) const;

    // Paints rows firstRow... of the band into `pixels` (columns per row,
    // `rows` rows of capacity); `palette[0]` is the void, the rest glow tones
    // from dark to bright. None when nothing is drawn.
    std::optional<VoidDitherBand> paint(const VoidGeometry& geometry, const std::vector<std::uint32_t>& palette,
                                        std::uint32_t* pixels, size_t count, bool measureOnly, int columns, int rows,
                                        double width, double height, double t);
};
