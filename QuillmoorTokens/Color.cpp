/*
 * Turns colours into packed pixels, mixes and Qt colours, and measures how readable they are as
 * text. Packing and Qt conversion use the stored components directly, while blending and the text
 * checks first ask sRGB() and have a fallback for pattern colours.
 */
#include "QuillmoorTokens/Color.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Extended-range components are limited to 0...1 so every pixel is valid.
double unit(double v) {
  if (!(v > 0)) return 0;  // also NaN
  return v > 1 ? 1 : v;
}

// Limiting comes before the cast, since converting an out-of-range double to an unsigned integer
// is undefined. 0.5 becomes 127.5 and rounds to 128.
std::uint32_t byte(double v) { return static_cast<std::uint32_t>(std::round(unit(v) * 255.0)); }

// Undoes the sRGB curve, because luminance weights apply to linear light.
double linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::uint32_t QuillColor::quillPixels() const {
  // A pattern colour is packed from its components unconverted.
  const double a = unit(alpha_);
  // Colour is multiplied by alpha before rounding, so no channel exceeds the alpha byte. Pure red
  // at alpha 0.5 packs to 0x80000080.
  const std::uint32_t r = byte(a * unit(red_));
  const std::uint32_t g = byte(a * unit(green_));
  const std::uint32_t b = byte(a * unit(blue_));
  return r | (g << 8) | (b << 16) | (byte(a) << 24);
}

QuillColor QuillColor::blend(const QuillColor& other, double fraction) const {
  double t = std::clamp(fraction, 0.0, 1.0);
  // std::clamp passes NaN through, so it is caught separately and keeps this colour.
  if (std::isnan(fraction)) t = 0;
  auto from = sRGB();
  auto to = other.sRGB();
  // A pattern colour cannot be mixed, so the nearer colour is returned whole; at exactly 0.5 that
  // is the other one.
  if (!from || !to) return t < 0.5 ? *this : other;
  auto mix = [t](double x, double y) { return x + t * (y - x); };
  return QuillColor(mix(from->red_, to->red_), mix(from->green_, to->green_),
                    mix(from->blue_, to->blue_), mix(from->alpha_, to->alpha_));
}

QColor QuillColor::toQColor() const {
  return QColor::fromRgbF(static_cast<float>(unit(red_)), static_cast<float>(unit(green_)),
                          static_cast<float>(unit(blue_)), static_cast<float>(unit(alpha_)));
}

namespace Quill::Color {

bool isForbiddenForText(const QuillColor& color) {
  auto c = color.sRGB();
  if (!c) return false;
  for (const QuillColor& forbidden : forbiddenTextColors) {
    auto f = forbidden.sRGB();
    if (!f) continue;
    // 0.002 is about half of one 8-bit step (1/255 is 0.0039), so a neighbouring 8-bit value does
    // not match.
    if (std::fabs(f->red() - c->red()) < 0.002 && std::fabs(f->green() - c->green()) < 0.002 &&
        std::fabs(f->blue() - c->blue()) < 0.002)
      return true;
  }
  return false;
}

double relativeLuminance(const QuillColor& color) {
  auto c = color.sRGB();
  if (!c) return 0;
  return 0.2126 * linear(c->red()) + 0.7152 * linear(c->green()) + 0.0722 * linear(c->blue());
}

double contrast(const QuillColor& a, const QuillColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21. A pattern colour
  // has luminance 0 and so counts as black.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace Quill::Color
