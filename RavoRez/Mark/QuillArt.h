#pragma once

// The product's mark: one brush stroke traced along a fixed curve, offered
// as a centre-line path (for a thin outline), as a raster of cells in four
// tones (for the dithered pixel look), and as a bitmap made from such a
// raster. Pure functions over fixed artwork; no state.

#include "QuillmoorTokens/Color.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace QuillArt {

// The stroke's 31 points and the two eyes, in a design space with y down
// (x 246...1308, y 304...1250).
const std::vector<QPointF>& trace();
const std::vector<QPointF>& traceEyes();

enum class Tone : std::uint8_t { none = 0, glow = 1, body = 2, light = 3 };
std::optional<Tone> toneFromRaw(std::uint8_t raw);

struct Cells {
    int width = 0;
    int height = 0;
    std::vector<Tone> tones;  // row by row from the top
    QPointF traceOrigin;      // design point at the inset corner
    double scale = 1;         // cells per design unit
    double inset = 0;         // cells between the edge and the centre line

    Tone tone(int x, int y) const;
    QPointF cellPoint(QPointF fromTrace) const;
    bool operator==(const Cells&) const = default;
};

// The stroke rastered `height` cells tall; `radius` (half-width in cells)
// defaults to max(0.09 x height, 1.2).
Cells cells(int height, std::optional<double> radius = std::nullopt, double halo = 0.9, double haloLevel = 0.28,
            int padding = 2);

// The raster as premultiplied RGBA (sRGB), `pixelsPerCell` pixels per cell,
// with single cells (x, y, colour) painted over it; null for an empty raster.
using Extra = std::tuple<int, int, QuillColor>;
QImage image(const Cells& cells, const QuillColor& glow, const QuillColor& body, const QuillColor& light,
             const std::vector<Extra>& extra = {}, int pixelsPerCell = 1);

// The centre line for stroking with `lineWidth` in a y-up space `height`
// tall, and the size it needs.
struct Outline {
    QPainterPath path;
    QSizeF size;
};
Outline outline(double height, double lineWidth);

// Building blocks, shared with the onboarding's art.
std::vector<QPointF> smooth(const std::vector<QPointF>& points, int passes);
std::vector<QPointF> catmullRom(const std::vector<QPointF>& points, int samplesPerSegment);

}  // namespace QuillArt
