/*
 * Paints a small rounded label whose colours depend on its kind and whose size follows its text.
 * Both ways of making one end in the private constructor, one after localising the key and one
 * with the text as given. Measuring and drawing share textSize(), so the text stays centred in the
 * size the chip asks for.
 */
#include "QuillmoorDesign/Controls/QuillChip.h"

#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorTokens/Localize.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace {
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
}  // namespace

// The unused int sets this constructor apart from the public one, which localises its key.
QuillChip::QuillChip(QString text, Kind kind, QWidget* parent, int) : QuillView(parent), kind_(kind), text_(std::move(text)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ax().isElement = true;
  ax().role = QuillAX::Role::staticText;
  ax().value = text_;
  setAccessibleName(text_);
}

QuillChip::QuillChip(const std::string& key, Kind kind, QWidget* parent)
    : QuillChip(QString::fromStdString(Quill::localize(key)), kind, parent, 0) {}

// Without a parent argument the caller owns the returned chip.
QuillChip* QuillChip::verbatim(const QString& text, Kind kind, QWidget* parent) { return new QuillChip(text, kind, parent, 0); }

void QuillChip::setText(const QString& text) {
  text_ = text;
  // The text is held in two accessibility places, and both must change with it, as in the
  // constructor.
  ax().value = text_;
  setAccessibleName(text_);
  invalidateIntrinsicContentSize();
  update();
}

QuillColor QuillChip::plateColor() const { return kind_ == Kind::chip ? Quill::Color::s2 : Quill::Color::deep; }
QuillColor QuillChip::textColor() const { return kind_ == Kind::chip ? Quill::Color::textDim : Quill::Color::text; }

QSizeF QuillChip::textSize() const {
  const QFontMetricsF m(Quill::TextStyle::chip.font());
  return QSizeF(m.horizontalAdvance(text_), m.height());
}

QSizeF QuillChip::intrinsicContentSize() const {
  const QSizeF t = textSize();
  // Adds 6 units at each side and 2 above and below, after rounding up: text of 40.2 by 15 gives
  // 53 by 19.
  return QSizeF(std::ceil(t.width()) + 12, std::ceil(t.height()) + 4);
}

void QuillChip::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath plate;
  plate.addRoundedRect(bounds(), 6, 6);
  p.fillPath(plate, plateColor().toQColor());
  if (QuillAccessibility::shared().increaseContrast()) {
    QPainterPath outline;
    // Half a unit of inset keeps the 1-wide stroke within the bounds, and the radius drops from 6
    // to 5.5 to match.
    outline.addRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    p.strokePath(outline, QPen(Quill::Color::strokeHC.toQColor(), 1));
  }
  const QSizeF t = textSize();
  const QFontMetricsF m(Quill::TextStyle::chip.font());
  p.setFont(Quill::TextStyle::chip.font());
  p.setPen(textColor().toQColor());
  const QPointF origin(roundAway((width() - t.width()) / 2), roundAway((height() - t.height()) / 2));
  // drawText() takes a baseline, so the ascent is added to the top of the centred text.
  p.drawText(origin + QPointF(0, m.ascent()), text_);
}
