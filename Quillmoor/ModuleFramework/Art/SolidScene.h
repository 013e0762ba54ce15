#pragma once
// The drawing kit of every module illustration: a canvas of tone levels
// (0 empty, 1 … 8 the solid ramp, fractions rounded at conversion) and the
// shared primitives that fix how a laptop, a screen, a charger, a menu bar or
// a battery looks. Callers draw in painter's order; every primitive skips
// cells outside the canvas, so shapes may run past the edges. Illustrations
// are 108 × 72 cells; the charger and the cable sit at fixed cells of that size.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SolidScene {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<float> cells;  // row-major, row 0 on top

    Canvas() = default;
    Canvas(int width, int height) : width(width), height(height), cells(static_cast<size_t>(width) * height, 0.0f) {}

    void set(int x, int y, float level) {
        if (x >= 0 && x < width && y >= 0 && y < height) cells[static_cast<size_t>(y) * width + x] = level;
    }
    float at(int x, int y) const {
        return (x >= 0 && x < width && y >= 0 && y < height) ? cells[static_cast<size_t>(y) * width + x] : 0.0f;
    }
};

struct MenuRow {
    int w = 0;
    bool sep = false;
    bool hi = false;
    bool check = false;
    bool chev = false;
    std::optional<int> pips;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Cell {
    int x = 0;
    int y = 0;
    bool operator==(const Cell&) const = default;
};

// floor(value + 0.5): halves round up.
int round(double value);

void plot(Canvas& canvas, double x, double y, float level);
void stamp(Canvas& canvas, const std::vector<std::string>& rows, int x, int y, const std::map<char, float>& levels);
void disc(Canvas& canvas, double cx, double cy, double r, float level);
void polyline(Canvas& canvas, const std::vector<Point>& points, float level);
std::vector<Cell> points(const std::vector<Point>& along);
// Only raises cells: 2 across the middle, 1 towards the ends.
void glowBar(Canvas& canvas, int left, int right, int row, int spread, double intensity);
void laptop(Canvas& canvas, int left, int right, int baseline, int lidHeight);
void screen(Canvas& canvas, int left, int right, int top, int bottom, float level);
void charger(Canvas& canvas, bool lit);
// nullopt: no flow along the cable.
void cable(Canvas& canvas, std::optional<double> phase);
void battery(Canvas& canvas, int x, int y, double charge, float fill, float top);
// Icon state 0 menu open, 1 on, 2 off.
void menuBar(Canvas& canvas, int left, int right, int y, int iconState);
void menu(Canvas& canvas, int x, int y, int right, const std::vector<MenuRow>& rows);

// Rounded (halves away from zero), limited to 0 … 8, lowered by dim.
std::vector<int> levels(int dim, const Canvas& canvas);
// The levels through the solid ramp; level 0 is transparent.
std::vector<std::uint32_t> pixels(int dim, const Canvas& canvas);

// The cable's path from the laptop's side port to the charger.
const std::vector<Point>& cablePath();
// Stamped glyphs: "#" is drawn.
const std::vector<std::string>& boltGlyph();
const std::vector<std::string>& statusIconGlyph();
const std::vector<std::string>& checkGlyph();
const std::vector<std::string>& chevronGlyph();

}  // namespace SolidScene
