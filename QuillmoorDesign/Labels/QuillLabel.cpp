/*
 * Keeps a label's text, style, colour override and tag, and builds from them one text block that
 * measuring and drawing both use. Each setter stores its value and calls render, which rebuilds
 * the block and asks for a new layout and repaint. For wrapping labels, resizing feeds the width
 * back into the intrinsic size.
 */
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include "QuillmoorTokens/Localize.h"

#include <QResizeEvent>

#include <cmath>

QuillLabel::QuillLabel(const QString& verbatim, const Quill::TextStyle& style, std::optional<QuillColor> color,
                       Quill::TextAlignment alignment, bool wraps, QWidget* parent)
    : QuillView(parent), style_(style), string_(verbatim), alignment_(alignment), colorOverride_(color), wraps_(wraps) {
  ax().isElement = true;
  ax().role = QuillAX::Role::staticText;
  QSizePolicy policy(wraps ? QSizePolicy::Preferred : QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(wraps);
  setSizePolicy(policy);
  render();
}

void QuillLabel::setText(const QString& text) {
  string_ = text;
  render();
}

void QuillLabel::setColor(std::optional<QuillColor> color) {
  colorOverride_ = color;
  render();
}

// Replaces the colour override as well: passing none drops an earlier one, and the text takes the
// new style's colour.
void QuillLabel::setStyle(const Quill::TextStyle& style, std::optional<QuillColor> color) {
  style_ = style;
  colorOverride_ = color;
  render();
}

// Without a text the tag is removed and the colour is ignored.
void QuillLabel::setTag(std::optional<QString> text, QuillColor color) {
  if (text) tag_ = Tag{*text, color};
  else tag_.reset();
  render();
}

void QuillLabel::render() {
  // Starts from a fresh block, since appending to the old one would repeat the runs on each call.
  block_ = Quill::Text::Block{};
  block_.alignment = alignment_;
  block_.wraps = wraps_;
  block_.lineHeight = style_.lineHeight;
  block_.runs.push_back(Quill::Text::run(style_, style_.transform(string_), colorOverride_));
  if (tag_) block_.runs.push_back(Quill::Text::run(style_, QString(QChar(0x2002)) + style_.transform(tag_->text), tag_->color));
  // The accessibility value is the text alone, untransformed.
  ax().label.clear();
  ax().value = string_;
  setAccessibleName(string_);
  invalidateIntrinsicContentSize();
  update();
}

QString QuillLabel::displayedText() const { return Quill::Text::displayedText(block_, width()); }

QSizeF QuillLabel::intrinsicContentSize() const {
  // A width of 0 stands until a wrapping label has learned its real width from a resize; one-line
  // labels always measure with 0.
  const double width = wraps_ && preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0;
  const QSizeF s = Quill::Text::measure(block_, width);
  return QSizeF(std::ceil(s.width()), std::ceil(s.height()));
}

int QuillLabel::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(Quill::Text::measure(block_, width).height()));
}

void QuillLabel::resizeEvent(QResizeEvent* event) {
  QuillView::resizeEvent(event);
  frameWidthDidChange(event->size().width());
}

void QuillLabel::frameWidthDidChange(double width) {
  // Compares with the last accepted width, so small steps add up: from 120, a move to 120.4 is
  // ignored and one to 120.6 is taken.
  if (wraps_ && std::abs(preferredMaxLayoutWidth_ - width) > 0.5) {
    preferredMaxLayoutWidth_ = width;
    invalidateIntrinsicContentSize();
  }
}

void QuillLabel::draw(QPainter& painter) { Quill::Text::draw(painter, block_, bounds()); }

namespace Quill {

QuillLabel* labelVerbatim(const QString& text, const TextStyle& style, std::optional<QuillColor> color,
                          TextAlignment alignment, bool wraps) {
  // The label has no parent, so the caller must own it or place it in a widget tree.
  return new QuillLabel(text, style, color, alignment, wraps);
}

QuillLabel* label(const std::string& key, const TextStyle& style, std::optional<QuillColor> color,
                  TextAlignment alignment, bool wraps) {
  // The key is looked up once, here; the label keeps just the resulting text.
  return labelVerbatim(QString::fromStdString(localize(key)), style, color, alignment, wraps);
}

}  // namespace Quill
