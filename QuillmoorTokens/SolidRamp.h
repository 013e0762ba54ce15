#pragma once

#include "QuillmoorTokens/Color.h"

#include <array>
#include <cstdint>
#include <vector>

// The nine-step colour ramp of the solid cell illustrations, with its dimmed
// "off" version, as colours and as packed pixels.
struct SolidRamp {
  SolidRamp() = delete;

  static constexpr int steps = 9;

  // 0xRRGGBB, level 0 to 8: void, night, dusk, deep, blue, sheen, light, ice, text.
  static const std::array<std::uint32_t, 9>& hex();
  // Saturation down to 38 %, brightness to 82 %; level 0 stays black.
  static const std::array<std::uint32_t, 9>& offHex();
  // Packed pixels; level 0 is transparent.
  static const std::array<std::uint32_t, 9>& pixels();
  static const std::array<std::uint32_t, 9>& offPixels();
  // Opaque colours; level 0 is opaque black here.
  static const std::array<QuillColor, 9>& colors();
  static const std::array<QuillColor, 9>& offColors();

  // 0xRRGGBB as an opaque packed pixel (R | G<<8 | B<<16 | 0xFF<<24).
  static constexpr std::uint32_t pixel(std::uint32_t hex) {
    return ((hex >> 16) & 0xFF) | (((hex >> 8) & 0xFF) << 8) | ((hex & 0xFF) << 16) | 0xFF000000u;
  }
  // Nearest level, halves away from zero, limited to 0...8.
  static int quant(float v);
};

// Finds patterns the solid style avoids in a grid of ramp levels (for checking art).
struct SolidPixelCheck {
  SolidPixelCheck() = delete;

  struct Result {
    int count = 0;
    std::vector<int> hits;  // cell indices y*width + x, in the order found
    bool operator==(const Result&) const = default;
  };

  // Checkerboard cells that touch another diagonally, then starts of dotted
  // runs of 7 or more cells. `levels` holds at least width*height entries.
  static Result ditherCells(const std::vector<int>& levels, int width, int height);
  // Centres of isolated bright plus shapes.
  static std::vector<int> litPlusCells(const std::vector<int>& levels, int width, int height);
};
