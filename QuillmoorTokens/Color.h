#pragma once

#include <array>
#include <cstdint>
#include <optional>

class QColor;

// A colour as the design system uses it: sRGB components and alpha in 0...1.
// A pattern colour stands for a colour that has no sRGB form (it keeps the
// components it was made with, which pixel packing uses unconverted).
class QuillColor {
 public:
  constexpr QuillColor() = default;
  constexpr QuillColor(double red, double green, double blue, double alpha = 1.0)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

  // A colour that cannot be converted to sRGB.
  static constexpr QuillColor pattern(double red, double green, double blue, double alpha = 1.0) {
    QuillColor c(red, green, blue, alpha);
    c.pattern_ = true;
    return c;
  }

  constexpr double red() const { return red_; }
  constexpr double green() const { return green_; }
  constexpr double blue() const { return blue_; }
  constexpr double alpha() const { return alpha_; }
  constexpr bool isPattern() const { return pattern_; }

  // The colour in sRGB, or nothing when it cannot be converted.
  constexpr std::optional<QuillColor> sRGB() const {
    if (pattern_) return std::nullopt;
    return *this;
  }

  constexpr QuillColor withAlpha(double alpha) const {
    QuillColor c = *this;
    c.alpha_ = alpha;
    return c;
  }

  // One packed premultiplied pixel: R in bits 0-7, G 8-15, B 16-23, A 24-31.
  std::uint32_t quillPixels() const;

  // A colour between this one and `other`; fraction limited to 0...1.
  QuillColor blend(const QuillColor& other, double fraction) const;

  QColor toQColor() const;

  constexpr bool operator==(const QuillColor&) const = default;

 private:
  double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 0;
  bool pattern_ = false;
};

namespace Quill::Color {

// 0xRRGGBB; bits 24 to 31 are ignored.
constexpr QuillColor hex(std::uint32_t rgb, double alpha = 1.0) {
  return QuillColor(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                    (rgb & 0xFF) / 255.0, alpha);
}

// The palette. `void` is a keyword in C++, hence `void_`.
inline constexpr QuillColor void_ = hex(0x000000);
inline constexpr QuillColor s1 = hex(0x0C0D0F);
inline constexpr QuillColor s2 = hex(0x131417);
inline constexpr QuillColor s3 = hex(0x191B1F);
inline constexpr QuillColor deep = hex(0x1F3480);
inline constexpr QuillColor blue = hex(0x345CD6);
inline constexpr QuillColor blueHover = hex(0x3C66E3);
inline constexpr QuillColor light = hex(0x7D9AFF);
inline constexpr QuillColor sheen = hex(0x5476E8);
inline constexpr QuillColor ice = hex(0xD6E0FF);
inline constexpr QuillColor night = hex(0x0D1534);
inline constexpr QuillColor dusk = hex(0x142152);
inline constexpr QuillColor paused = hex(0xFFD60A);
inline constexpr QuillColor text = hex(0xF4F5F6);
inline constexpr QuillColor textDim = hex(0x9AA0A8);
inline constexpr QuillColor textFine = hex(0x868C95);
inline constexpr QuillColor textMute = hex(0x62666D);
inline constexpr QuillColor textOnAccent = hex(0xFFFFFF);

// Semantic aliases: the very token object, not a copy.
inline constexpr const QuillColor& strokeHC = textMute;
inline constexpr const QuillColor& ground = void_;
inline constexpr const QuillColor& plate = s1;
inline constexpr const QuillColor& plateRaised = s2;
inline constexpr const QuillColor& plateHover = s3;
inline constexpr const QuillColor& hairline = deep;
inline constexpr const QuillColor& accent = blue;
inline constexpr const QuillColor& accentText = light;
inline constexpr const QuillColor& focus = light;
inline constexpr const QuillColor& selection = blue;

// Colours no text is ever drawn in.
inline constexpr std::array<QuillColor, 8> forbiddenTextColors{blue, deep, textMute, night,
                                                               dusk, s1,   s2,   s3};

// True when the colour matches a forbidden text colour within 0.002 per
// channel (alpha is not compared); false for a colour without an sRGB form.
bool isForbiddenForText(const QuillColor& color);

// WCAG 2 relative luminance (0 for a colour without an sRGB form).
double relativeLuminance(const QuillColor& color);

// WCAG 2 contrast ratio, 1 to 21, symmetric.
double contrast(const QuillColor& a, const QuillColor& b);

}  // namespace Quill::Color
