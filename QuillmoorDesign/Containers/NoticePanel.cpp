/*
 * Builds a notice card and the floating window that can hold it. The card's constructor localizes
 * the texts, lays out glyph, text column and button row from whichever parts it was given, fixes
 * the width and describes the card to assistive technology. make() puts a content widget into a
 * parentless window, sizes the window to it and returns it still hidden, for the caller to show
 * and own.
 */
#include "QuillmoorDesign/Containers/NoticePanel.h"

#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorTokens/Localize.h"

#include <QBoxLayout>

#include <cmath>

namespace {
QString localized(const std::string& key) { return QString::fromStdString(Quill::localize(key)); }
}  // namespace

QuillNoticeView::QuillNoticeView(std::optional<PixelGlyph> glyph, std::optional<QString> glyphLabel,
                                 const std::string& titleKey, std::optional<std::string> messageKey,
                                 QuillButton* primary, QuillButton* secondary, double width, QWidget* parent)
    : QuillPlateView(Quill::Color::void_, 15, parent), primary_(primary), secondary_(secondary) {
  setStroke(Quill::Color::s3);
  titleLabel_ = new QuillLabel(localized(titleKey), Quill::TextStyle::headline, std::nullopt,
                               Quill::TextAlignment::natural, true);
  if (messageKey)
    messageLabel_ = new QuillLabel(localized(*messageKey), Quill::TextStyle::secondary, std::nullopt,
                                   Quill::TextAlignment::natural, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(18, 18, 18, 18);
  outer->setSpacing(18);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  if (glyph) {
    glyphView_ = new QuillGlyphView(*glyph, 3, std::nullopt, {}, glyphLabel);
    top->addWidget(glyphView_, 0, Qt::AlignTop);
  }
  auto* text = new QVBoxLayout;
  text->setSpacing(6);
  text->addWidget(titleLabel_);
  if (messageLabel_) text->addWidget(messageLabel_);
  top->addLayout(text, 1);
  outer->addLayout(top);
  // With no button the row is left out altogether, so the card does not end in an empty 18-point
  // gap. The stretch comes first and pushes the buttons to the trailing edge, primary last.
  if (primary_ || secondary_) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    if (secondary_) buttons->addWidget(secondary_);
    if (primary_) buttons->addWidget(primary_);
    outer->addLayout(buttons);
  }
  setFixedWidth(static_cast<int>(std::lround(width)));
  ax().isElement = true;
  ax().role = QuillAX::Role::group;
  ax().label = titleLabel_->string();
  bridgeAccessibility();
}

// Repeats the left margin (18) and the glyph-to-text spacing (12) set in the constructor, so these
// numbers must change together. A glyph 24 wide gives 18 + 24 + 12 = 54.
double QuillNoticeView::textLeading() const { return glyphView_ ? 18 + glyphView_->intrinsicContentSize().width() + 12 : 18; }

namespace QuillNoticePanel {

QWidget* make(QWidget* content, bool titled) {
  auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  auto* box = new QVBoxLayout(panel);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(content);
  content->adjustSize();
  QSize fit = content->sizeHint();
  if (!fit.isValid()) fit = content->size();
  fit = fit.expandedTo(content->minimumSize());
  // Rounds up, not to nearest, so that the content is not cut: 100 becomes 102, while 99 stays 99.
  const int w = static_cast<int>(std::ceil(fit.width() / 3.0) * 3), h = static_cast<int>(std::ceil(fit.height() / 3.0) * 3);
  panel->resize(w, h);
  if (titled) {
    panel->setProperty("quill.styleMask", 0x8003u);
    QuillWindowChrome::forceDark(panel);
  } else {
    panel->setProperty("quill.styleMask", 0u);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setProperty("quill.dark", true);
  }
  return panel;
}

}  // namespace QuillNoticePanel
