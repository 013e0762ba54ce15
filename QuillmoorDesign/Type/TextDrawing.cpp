#include "QuillmoorDesign/Type/TextDrawing.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace Quill::Text {
namespace {

QString joined(const Block& b) {
  QString s;
  for (const auto& r : b.runs) s += r.text;
  return s;
}

QFont withKern(QFont f, double kern) {
  f.setLetterSpacing(QFont::AbsoluteSpacing, kern);
  f.setKerning(true);
  return f;
}

QFont firstFont(const Block& b) { return b.runs.empty() ? QFont() : b.runs.front().font; }

// Lays the runs out at the width (unbounded when <= 0); returns the lines' widths.
void layoutInto(QTextLayout& layout, const Block& b, double width, const QString& text) {
  QList<QTextLayout::FormatRange> formats;
  int start = 0;
  for (const auto& r : b.runs) {
    QTextCharFormat format;
    format.setFont(withKern(r.font, r.kern));
    format.setForeground(r.color.toQColor());
    const int length = static_cast<int>(std::min<qsizetype>(r.text.size(), text.size() - start));
    if (length > 0) formats.append({start, length, format});
    start += static_cast<int>(r.text.size());
  }
  layout.setText(text);
  layout.setFont(withKern(firstFont(b), b.runs.empty() ? 0 : b.runs.front().kern));
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(b.wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  const double lh = lineHeight(b);
  layout.beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    if (b.wraps && width > 0) line.setLineWidth(width);
    else line.setLineWidth(1e7);
    // Centre the font's own box in the fixed line.
    const double pad = (lh - (line.ascent() + line.descent())) / 2;
    line.setPosition(QPointF(0, y + pad));
    y += lh;
  }
  layout.endLayout();
}

}  // namespace

Run run(const TextStyle& style, const QString& text, std::optional<QuillColor> color) {
  return Run{text, style.font(), color.value_or(style.color), style.kern()};
}

double lineHeight(const Block& b) {
  if (b.lineHeight) return *b.lineHeight;
  const QFontMetricsF m(firstFont(b));
  return std::ceil(m.ascent() + m.descent() + m.leading());
}

QSizeF measure(const Block& b, double width) {
  QTextLayout layout;
  layoutInto(layout, b, width, joined(b));
  double w = 0;
  for (int i = 0; i < layout.lineCount(); ++i) w = std::max(w, layout.lineAt(i).naturalTextWidth());
  const int lines = std::max(layout.lineCount(), 1);
  return QSizeF(w, lines * lineHeight(b));
}

QString displayedText(const Block& b, double width) {
  const QString text = joined(b);
  if (b.wraps || width <= 0 || measure(b).width() <= width + 0.01) return text;
  // Cut characters off the end until the text with its ellipsis fits.
  Block probe = b;
  for (qsizetype keep = text.size() - 1; keep >= 0; --keep) {
    QString cut = text.left(keep) + QChar(0x2026);
    probe.runs.clear();
    qsizetype used = 0;
    for (const auto& r : b.runs) {
      const qsizetype take = std::clamp<qsizetype>(keep - used, 0, r.text.size());
      Run piece = r;
      piece.text = r.text.left(take);
      used += r.text.size();
      if (!piece.text.isEmpty()) probe.runs.push_back(piece);
    }
    Run ellipsis = probe.runs.empty() ? b.runs.front() : probe.runs.back();
    ellipsis.text = QString(QChar(0x2026));
    probe.runs.push_back(ellipsis);
    if (measure(probe).width() <= width + 0.01 || keep == 0) return cut;
  }
  return text;
}

void draw(QPainter& painter, const Block& b, const QRectF& rect) {
  if (b.runs.empty()) return;
  Block shown = b;
  const QString full = joined(b);
  const QString text = displayedText(b, rect.width());
  if (text != full) {
    // Truncated: keep the runs up to the cut, the ellipsis in the last run's colours.
    shown.runs.clear();
    const qsizetype keep = text.size() - 1;
    qsizetype used = 0;
    for (const auto& r : b.runs) {
      Run piece = r;
      piece.text = r.text.left(std::clamp<qsizetype>(keep - used, 0, r.text.size()));
      used += r.text.size();
      if (!piece.text.isEmpty()) shown.runs.push_back(piece);
    }
    Run ellipsis = shown.runs.empty() ? b.runs.front() : shown.runs.back();
    ellipsis.text = QString(QChar(0x2026));
    shown.runs.push_back(ellipsis);
  }
  QTextLayout layout;
  layoutInto(layout, shown, rect.width(), joined(shown));
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    double x = 0;
    const double free = rect.width() - line.naturalTextWidth();
    if (b.alignment == TextAlignment::right) x = free;
    else if (b.alignment == TextAlignment::center) x = std::floor(free / 2);
    line.draw(&painter, rect.topLeft() + QPointF(x, 0));
  }
  painter.restore();
}

}  // namespace Quill::Text
