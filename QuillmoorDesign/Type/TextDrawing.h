#pragma once

// Lays out and draws styled text: runs of font, colour and kern, fixed line
// heights, word wrapping or one line truncated at the tail.

#include "QuillmoorDesign/Type/QuillTextStyle.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace Quill::Text {

struct Run {
  QString text;
  QFont font;
  QuillColor color;
  double kern = 0;
};

struct Block {
  std::vector<Run> runs;
  TextAlignment alignment = TextAlignment::natural;
  bool wraps = false;
  std::optional<double> lineHeight;  // absent: the first font's natural height
};

// A run in a style: the style's font and kern, its colour unless overridden.
Run run(const TextStyle& style, const QString& text, std::optional<QuillColor> color = std::nullopt);

// Size of the laid-out text; width <= 0 means unbounded.
QSizeF measure(const Block& block, double width = 0);
// The text of each line the block is laid out in at the width (as measure()
// lays it out), without the spaces around it.
std::vector<QString> lineTexts(const Block& block, double width);
// One line's height.
double lineHeight(const Block& block);
// Draws into rect (Qt's top-left coordinates), clipping nothing; a line that
// does not fit a non-wrapping block ends in an ellipsis.
void draw(QPainter& painter, const Block& block, const QRectF& rect);
// The plain text shown after truncation to `width` (no truncation when it fits).
QString displayedText(const Block& block, double width);

}  // namespace Quill::Text
