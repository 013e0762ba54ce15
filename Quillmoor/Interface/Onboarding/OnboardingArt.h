#pragma once

// The onboarding's two brush figures, the mark and the arrow, as cell
// rasters of any size: brush samples along a path are rasterised into a
// soft ink field (with glow, highlight and a dry-brush speckle) and dithered
// into the three blue tones. Per-size results are cached for the process.
// Main thread only.

#include <cstdint>
#include <utility>
#include <vector>

namespace OnboardingArt {

struct Sample {
    double x = 0, y = 0, r = 0, level = 0, sheen = 0, tail = 0;
};
struct Disc {
    double x = 0, y = 0, r = 0;
};
struct InkField {
    std::vector<float> ink;
    std::vector<float> sheen;
};
struct MarkSamples {
    std::vector<Sample> samples;
    std::vector<double> positions;  // path position 0...1 per sample
    std::vector<Disc> discs;
    double softness = 0;
};

using Pixels = std::vector<std::uint32_t>;

// SplitMix64's finishing step over a spatially hashed cell: [0, 1).
double hash01(std::uint64_t x, std::uint64_t y);
double hash01(std::uint64_t s);

std::vector<std::pair<double, double>> catmullRom(const std::vector<std::pair<double, double>>& points, int steps);
MarkSamples markSamples(int width, int height);
InkField rasterize(int width, int height, const std::vector<Sample>& samples, double softness, double glow, double grain);
Pixels inkPixels(const InkField& field, int width);

const InkField& markField(int width, int height);
const Pixels& markPixels(int width, int height);
std::vector<Disc> markDiscs(int width, int height);
const std::vector<double>& markTrace(int width, int height);
const std::vector<double>& markProgress(int width, int height);

Pixels drawArrow(int size);
const Pixels& arrowPixels(int size);
const std::vector<double>& arrowProgress(int size);

// The three tone words, made once.
std::uint32_t deepPixel();
std::uint32_t bluePixel();
std::uint32_t lightPixel();

}  // namespace OnboardingArt
