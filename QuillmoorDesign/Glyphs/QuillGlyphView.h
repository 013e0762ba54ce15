#pragma once

#include "QuillmoorTokens/PixelGlyph.h"

#include <QString>
#include <QWidget>

#include <optional>

// Shows one pixel glyph at a chosen cell size, unscaled and centred.
class QuillGlyphView : public QWidget {
  Q_OBJECT

 public:
  QuillGlyphView(PixelGlyph glyph, double cell, std::optional<QuillColor> tint = std::nullopt,
                 PixelGlyph::Palette palette = {}, std::optional<QString> accessibilityText = std::nullopt,
                 QWidget* parent = nullptr);

  const PixelGlyph& glyph() const { return glyph_; }
  double cellSize() const { return cellSize_; }
  const std::optional<QuillColor>& tint() const { return tint_; }
  const PixelGlyph::Palette& palette() const { return palette_; }

  // Every setter renders again, also when the value is the same.
  void setGlyph(PixelGlyph glyph);
  void setCellSize(double cell);
  void setTint(std::optional<QuillColor> tint);
  void setPalette(PixelGlyph::Palette palette);

  // The image shown now (never a template).
  const PixelGlyphImage& image() const { return image_; }
  // glyph width x cell by glyph height x cell.
  QSizeF intrinsicContentSize() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  bool isAccessibilityElement() const { return accessibilityText_.has_value(); }
  const std::optional<QString>& accessibilityText() const { return accessibilityText_; }

  // How many times the image was made (each property change makes a new one).
  int renderCount() const { return renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void renderImage();

  PixelGlyph glyph_;
  double cellSize_;
  std::optional<QuillColor> tint_;
  PixelGlyph::Palette palette_;
  std::optional<QString> accessibilityText_;
  PixelGlyphImage image_;
  int renders_ = 0;
};
