#include "QuillmoorTokens/PixelGlyph.h"

#include "QuillmoorTokens/Graphemes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PixelGlyph::PixelGlyph(std::vector<std::string> rows) : rows_(std::move(rows)) {
  for (std::string& row : rows_) std::replace(row.begin(), row.end(), ' ', '.');
}

int PixelGlyph::width() const {
  std::size_t w = 0;
  for (const std::string& row : rows_) w = std::max(w, Quill::graphemeCount(row));
  return static_cast<int>(w);
}

std::optional<QuillColor> PixelGlyph::defaultColor(std::string_view character) {
  namespace C = Quill::Color;
  if (character.size() != 1) return std::nullopt;
  switch (character[0]) {
    case 'b': return C::blue;
    case 'l': return C::light;
    case 'd': return C::deep;
    case 'w': return C::text;
    case 'i': return C::ice;
    case 's': return C::sheen;
    case 'm': return C::textMute;
    case 'y': return C::paused;
    default: return std::nullopt;
  }
}

PixelGlyphImage PixelGlyph::image(double cell, bool isTemplate, std::optional<QuillColor> tint,
                                  const Palette& palette, double devicePixelRatio) const {
  PixelGlyphImage out;
  out.isTemplate = isTemplate;
  const double safeCell = std::isfinite(cell) && cell > 0 ? cell : 0;
  const double scale = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  out.size = QSizeF(width() * safeCell, height() * safeCell);

  const double wd = std::ceil(out.size.width() * scale - 1e-9);
  const double hd = std::ceil(out.size.height() * scale - 1e-9);
  constexpr double limit = 32768;  // beyond any real glyph; keeps the int conversion defined
  if (!(wd >= 1 && hd >= 1) || wd > limit || hd > limit) return out;
  const int pw = static_cast<int>(wd);
  const int ph = static_cast<int>(hd);

  QImage image(pw, ph, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return out;  // too large to allocate
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(scale);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::vector<std::string> cells = Quill::graphemes(rows_[r]);
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string& ch = cells[c];
        if (ch == ".") continue;
        std::optional<QuillColor> fill;
        if (isTemplate) {
          fill = Quill::Color::void_;
        } else if (tint) {
          fill = tint;
        } else if (auto it = palette.find(ch); it != palette.end()) {
          fill = it->second;
        } else {
          fill = defaultColor(ch);
        }
        if (!fill) continue;
        painter.fillRect(QRectF(c * safeCell, r * safeCell, safeCell, safeCell), fill->toQColor());
      }
    }
  }
  out.image = std::move(image);
  return out;
}

const PixelGlyph& PixelGlyph::plus() {
  static const PixelGlyph g({"..b..", "..l..", "blllb", "..l..", "..b.."});
  return g;
}

const PixelGlyph& PixelGlyph::minus() {
  static const PixelGlyph g({".....", ".....", "blllb", ".....", "....."});
  return g;
}

const PixelGlyph& PixelGlyph::arrow() {
  static const PixelGlyph g({"...b..", "....l.", "bbllll", "....l.", "...b.."});
  return g;
}

const PixelGlyph& PixelGlyph::check() {
  static const PixelGlyph g({"......l", ".....lb", "b...lb.", ".blll..", "..lb..."});
  return g;
}

const PixelGlyph& PixelGlyph::attention() {
  static const PixelGlyph g(
      {".bbbbb.", "bbblbbb", "bbblbbb", "bbblbbb", "bbbbbbb", "bbblbbb", ".bbbbb."});
  return g;
}

const PixelGlyph& PixelGlyph::info() {
  static const PixelGlyph g(
      {".bbbbb.", "bbblbbb", "bbbbbbb", "bbllbbb", "bbblbbb", "bbllbbb", ".bbbbb."});
  return g;
}

const PixelGlyph& PixelGlyph::done() {
  static const PixelGlyph g(
      {".bbbbb.", "bbbbbbl", "bbbbblb", "blbblbb", "bblbbbb", "bbbbbbb", ".bbbbb."});
  return g;
}

std::size_t std::hash<PixelGlyph>::operator()(const PixelGlyph& glyph) const noexcept {
  std::size_t h = std::hash<std::size_t>{}(glyph.rows().size());
  for (const std::string& row : glyph.rows())
    h ^= std::hash<std::string>{}(row) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
