#pragma once

// A 108 × 72 cell canvas for the keyboard modules' walkthrough art, with
// the few shapes those pages draw (display, menu bar, laptop, rectangles)
// and the conversion to pixels through the solid ramp. Cells start empty
// (-1); levels 0 to 8 are the ramp's colours.

#include <cstdint>
#include <vector>

class KeyboardScene {
public:
    static constexpr int width = 108;
    static constexpr int height = 72;

    KeyboardScene() : cells_(width * height, -1.0f) {}

    float at(int x, int y) const;
    void plot(double x, double y, double level);
    // Keeps the brighter of the old and new level.
    void plotMax(double x, double y, double level);
    void fill(int left, int top, int right, int bottom, double level);
    // A display: a bezel outline at level 3 and a 2-cell margin, the inside at `level`.
    void screen(int left, int right, int top, int bottom, double level);
    // A 3-row menu-bar strip at level 2, the status icon lit when `armed`.
    void menuBar(int left, int right, int y, bool armed);
    // The front of an open laptop: the lid narrowing towards the top (fill 2, edges 3), the body below.
    void laptop(int left, int right, int baseline, int lidHeight);
    // Packed pixels, each level lowered by `dim` (empty cells count as 0).
    std::vector<std::uint32_t> pixels(int dim = 0) const;

private:
    std::vector<float> cells_;
};
