/*
 * Holds the fixed text styles and turns a style into the values a text is drawn with. attributed()
 * runs the whole path: transform() sets the letter case, and attributes() gathers font, colour,
 * kern, paragraph style and baseline offset. A style stores family, size and weight rather than a
 * QFont, so the font is made only when attributes are asked for.
 */
#include "QuillmoorDesign/Type/QuillTextStyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace Quill {

namespace C = Quill::Color;
using F = Font::Family;
using W = Font::Weight;

// Values follow the field order of TextStyle, so reordering its fields would shift them. Tracking
// is a fraction of the size: here the kern is 13 * -0.011 = -0.143 points.
const TextStyle TextStyle::body{F::sans, 13, W::regular, 18, -0.011, C::text, false, Ink::none};
const TextStyle TextStyle::bodyEmph{F::sans, 13, W::medium, 18, -0.011, C::text, false, Ink::none};
const TextStyle TextStyle::secondary{F::sans, 12, W::regular, 16, 0, C::textDim, false, Ink::none};
// Without a line height the paragraph limits and the baseline offset stay absent.
const TextStyle TextStyle::button{F::sans, 13, W::semibold, std::nullopt, -0.01, C::textOnAccent, false, Ink::none};
const TextStyle TextStyle::buttonLarge{F::sans, 15, W::semibold, std::nullopt, -0.01, C::textOnAccent, false, Ink::none};
const TextStyle TextStyle::chip{F::mono, 11, W::regular, std::nullopt, 0, C::textDim, false, Ink::none};
const TextStyle TextStyle::fine{F::sans, 11, W::regular, 14, 0, C::textFine, false, Ink::none};
const TextStyle TextStyle::eyebrow{F::mono, 11, W::regular, 14, 0.06, C::textDim, true, Ink::none};
const TextStyle TextStyle::headline{F::sans, 15, W::semibold, 21, -0.02, C::text, false, Ink::none};
const TextStyle TextStyle::display{F::sans, 30, W::bold, 33, -0.04, C::text, false, Ink::displaySheen};
const TextStyle TextStyle::lede{F::sans, 15, W::regular, 22, -0.011, C::textDim, false, Ink::none};
const TextStyle TextStyle::title{F::sans, 19, W::semibold, 24, -0.025, C::text, false, Ink::none};
const TextStyle TextStyle::mono{F::mono, 12, W::regular, std::nullopt, 0, C::textDim, false, Ink::none};

ParagraphStyle TextStyle::paragraphStyle(TextAlignment alignment, LineBreakMode lineBreak) const {
  ParagraphStyle p;
  p.alignment = alignment;
  p.lineBreak = lineBreak;
  // Equal minimum and maximum pin each line to exactly this height.
  if (lineHeight) {
    p.minimumLineHeight = lineHeight;
    p.maximumLineHeight = lineHeight;
  }
  return p;
}

TextAttributes TextStyle::attributes(TextAlignment alignment, LineBreakMode lineBreak,
                                     std::optional<QuillColor> override) const {
  TextAttributes a;
  a.font = font();
  a.foregroundColor = override ? *override : color;
  a.kern = kern();
  a.paragraphStyle = paragraphStyle(alignment, lineBreak);
  if (lineHeight) {
    // A quarter of the height the fixed line adds to the font's own (no
    // metrics, so no offset, without an application).
    a.baselineOffset = 0.0;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return a;
    const QFontMetricsF metrics(a.font);
    const double natural = metrics.ascent() + metrics.descent();
    // With a line height of 18 and a natural height of 16 the offset is (18 - 16) * 0.25 = 0.5; a
    // font taller than its line gives 0, not a negative offset.
    a.baselineOffset = std::max(0.0, (*lineHeight - natural) * 0.25);
  }
  return a;
}

AttributedText TextStyle::attributed(const QString& text, TextAlignment alignment, LineBreakMode lineBreak,
                                     std::optional<QuillColor> override) const {
  return {transform(text), attributes(alignment, lineBreak, override)};
}

QString TextStyle::transform(const QString& text) const {
  if (!uppercased) return text;
  // Looked up once, at the first upper-cased text, then kept for the life of the process.
  static const std::string language = [] {
    const auto preferred = Bundle::main().preferredLocalizations();
    return preferred.empty() ? std::string("en") : preferred.front();
  }();
  icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
  // The locale matters: Turkish turns "i" into a dotted capital.
  s.toUpper(icu::Locale(language.c_str()));
  // Upper-casing can lengthen the text ("ß" becomes "SS"), so the length comes from the result.
  // QString copies the buffer before s is destroyed.
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

TextStyle TextStyle::withColor(QuillColor newColor) const {
  TextStyle copy = *this;
  copy.color = newColor;
  return copy;
}

// Passing nullopt returns the copy to the font's natural height.
TextStyle TextStyle::withLineHeight(std::optional<double> newLineHeight) const {
  TextStyle copy = *this;
  copy.lineHeight = newLineHeight;
  return copy;
}

}  // namespace Quill
