#pragma once

#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Color.h"

#include <QFont>
#include <QString>

#include <optional>

namespace Quill {

// Marks the one style whose large titles carry the sheen.
enum class Ink { none, displaySheen };

enum class TextAlignment { left, right, center, justified, natural };
enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::natural;
  LineBreakMode lineBreak = LineBreakMode::byWordWrapping;
  std::optional<double> minimumLineHeight;
  std::optional<double> maximumLineHeight;
  bool operator==(const ParagraphStyle&) const = default;
};

// The attributes a text is drawn with.
struct TextAttributes {
  QFont font;
  QuillColor foregroundColor;
  double kern = 0;  // points between characters
  ParagraphStyle paragraphStyle;
  std::optional<double> baselineOffset;  // only with a fixed line height
};

struct AttributedText {
  QString string;  // already transformed (upper case where the style says so)
  TextAttributes attributes;
};

struct TextStyle {
  Font::Family family = Font::Family::sans;
  double size = 13;
  Font::Weight weight = Font::Weight::regular;
  std::optional<double> lineHeight;  // absent: the font's natural line height
  double trackingEm = 0;             // letter spacing as a fraction of the size
  QuillColor color = Quill::Color::text;
  bool uppercased = false;
  Ink ink = Ink::none;

  QFont font() const { return Font::make(family, size, weight); }
  double kern() const { return size * trackingEm; }

  ParagraphStyle paragraphStyle(TextAlignment alignment, LineBreakMode lineBreak) const;
  TextAttributes attributes(TextAlignment alignment = TextAlignment::natural,
                            LineBreakMode lineBreak = LineBreakMode::byWordWrapping,
                            std::optional<QuillColor> color = std::nullopt) const;
  AttributedText attributed(const QString& text, TextAlignment alignment = TextAlignment::natural,
                            LineBreakMode lineBreak = LineBreakMode::byWordWrapping,
                            std::optional<QuillColor> color = std::nullopt) const;
  // Upper-cases in the bundle's first preferred localisation ("en" without one).
  QString transform(const QString& text) const;

  TextStyle withColor(QuillColor newColor) const;
  TextStyle withLineHeight(std::optional<double> newLineHeight) const;

  static const TextStyle body, bodyEmph, secondary, button, buttonLarge, chip, fine, eyebrow, headline, display, lede,
      title, mono;
};

}  // namespace Quill
