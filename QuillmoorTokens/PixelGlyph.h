#pragma once

#include "QuillmoorTokens/Color.h"

#include <QImage>
#include <QSizeF>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A rendered glyph: the pixels, the size in points and the template flag
// (a template's cells are black and are tinted by whoever shows it).
struct PixelGlyphImage {
  QImage image;  // premultiplied RGBA8888, the pixel layout of quillPixels
  QSizeF size;   // width x cell by height x cell points
  bool isTemplate = false;
};

// Pixel art from rows of tone letters, one letter per square cell; "." (or a
// space) is an empty cell.
class PixelGlyph {
 public:
  // Per-letter colour overrides; keys are single user-perceived characters.
  using Palette = std::map<std::string, QuillColor>;

  PixelGlyph() = default;
  explicit PixelGlyph(std::vector<std::string> rows);

  const std::vector<std::string>& rows() const { return rows_; }
  // Characters of the longest row; 0 without rows.
  int width() const;
  int height() const { return static_cast<int>(rows_.size()); }

  // The shared letter map: b l d w i s m y. Case-sensitive; anything else has no colour.
  static std::optional<QuillColor> defaultColor(std::string_view character);

  // Draws the glyph without anti-aliasing, one filled square per lit cell.
  // Colour precedence: black for a template, else the tint, else the
  // palette, else the default map. `devicePixelRatio` is the backing scale.
  PixelGlyphImage image(double cell, bool isTemplate = false,
                        std::optional<QuillColor> tint = std::nullopt,
                        const Palette& palette = {}, double devicePixelRatio = 1.0) const;

  static const PixelGlyph& plus();
  static const PixelGlyph& minus();
  static const PixelGlyph& arrow();
  static const PixelGlyph& check();
  static const PixelGlyph& attention();
  static const PixelGlyph& info();
  static const PixelGlyph& done();

  bool operator==(const PixelGlyph&) const = default;

 private:
  std::vector<std::string> rows_;
};

template <>
struct std::hash<PixelGlyph> {
  std::size_t operator()(const PixelGlyph& glyph) const noexcept;
};
