#pragma once

// A small message card (glyph, title, message, up to two buttons) on a dark
// rounded plate, and the floating panel that wraps any such content.

#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <optional>
#include <string>

class QuillNoticeView : public QuillPlateView {
  Q_OBJECT

 public:
  QuillNoticeView(std::optional<PixelGlyph> glyph, std::optional<QString> glyphLabel, const std::string& titleKey,
                  std::optional<std::string> messageKey, QuillButton* primary, QuillButton* secondary, double width,
                  QWidget* parent = nullptr);

  QuillLabel* titleLabel() const { return titleLabel_; }
  QuillLabel* messageLabel() const { return messageLabel_; }
  QuillGlyphView* glyphView() const { return glyphView_; }
  QuillButton* primaryButton() const { return primary_; }
  QuillButton* secondaryButton() const { return secondary_; }
  // Where the text column starts.
  double textLeading() const;

 private:
  QuillLabel* titleLabel_;
  QuillLabel* messageLabel_ = nullptr;
  QuillGlyphView* glyphView_ = nullptr;
  QuillButton* primary_;
  QuillButton* secondary_;
};

namespace QuillNoticePanel {
// A floating window holding the content, sized to it on the 3-pt grid;
// titled with a dark titlebar, or borderless and transparent.
QWidget* make(QWidget* content, bool titled);
}
