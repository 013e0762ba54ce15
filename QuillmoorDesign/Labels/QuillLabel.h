#pragma once

// Static text in a text style, with an optional colour override and an
// optional coloured tag after the text.

#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <optional>
#include <string>

class QuillLabel : public QuillView {
  Q_OBJECT

 public:
  struct Tag {
    QString text;
    QuillColor color;
    bool operator==(const Tag&) const = default;
  };

  QuillLabel(const QString& verbatim, const Quill::TextStyle& style, std::optional<QuillColor> color = std::nullopt,
             Quill::TextAlignment alignment = Quill::TextAlignment::natural, bool wraps = false,
             QWidget* parent = nullptr);

  const Quill::TextStyle& style() const { return style_; }
  const QString& string() const { return string_; }
  Quill::TextAlignment textAlignment() const { return alignment_; }
  const std::optional<QuillColor>& colorOverride() const { return colorOverride_; }
  bool wraps() const { return wraps_; }
  const std::optional<Tag>& trailingTag() const { return tag_; }
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }

  // Each re-renders at once.
  void setText(const QString& text);
  void setColor(std::optional<QuillColor> color);
  void setStyle(const Quill::TextStyle& style, std::optional<QuillColor> color);
  void setTag(std::optional<QString> text, QuillColor color);

  // What is shown: the transformed text, then an en space and the tag.
  const Quill::Text::Block& rendered() const { return block_; }
  // The text actually drawn at the current width (truncated with an ellipsis).
  QString displayedText() const;
  QuillColor shownColor() const { return colorOverride_.value_or(style_.color); }

  // Follows a new frame width: a wrapping label re-wraps when it moved by more than 0.5 pt.
  void frameWidthDidChange(double width);

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;
  bool hasHeightForWidth() const override { return wraps_; }
  int heightForWidth(int width) const override;

 protected:
  void draw(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();

  Quill::TextStyle style_;
  QString string_;
  Quill::TextAlignment alignment_;
  std::optional<QuillColor> colorOverride_;
  bool wraps_;
  std::optional<Tag> tag_;
  double preferredMaxLayoutWidth_ = 0;
  Quill::Text::Block block_;
};

namespace Quill {

QuillLabel* label(const std::string& key, const TextStyle& style, std::optional<QuillColor> color = std::nullopt,
                  TextAlignment alignment = TextAlignment::natural, bool wraps = false);
QuillLabel* labelVerbatim(const QString& text, const TextStyle& style, std::optional<QuillColor> color = std::nullopt,
                          TextAlignment alignment = TextAlignment::natural, bool wraps = false);

}  // namespace Quill
