#pragma once

// The push button of every window the application draws itself: four styles
// and two sizes on the 3-pt grid, a dithered floor, optional pixel glyphs, a
// stepped hover, a one-point press shift and, on request, the edge current.

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Dither/EdgeCurrent.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <optional>
#include <string>

class QuillButton : public QuillControl {
  Q_OBJECT

 public:
  enum class Style { primary, quiet, outline, link };
  enum class Size { regular, large };

  // The title passes through the localisation hook once, here.
  QuillButton(const std::string& title, Style style, Size size, std::function<void()> action = nullptr,
              QWidget* parent = nullptr);
  ~QuillButton() override;

  static QuillButton* primary(const std::string& title, Size size, bool isDefault, std::function<void()> action);
  static QuillButton* quiet(const std::string& title, Size size, std::function<void()> action);
  static QuillButton* outline(const std::string& title, Size size, std::function<void()> action);
  static QuillButton* link(const std::string& title, std::function<void()> action);

  Style style() const { return style_; }
  Size size() const { return size_; }
  const QString& title() const { return title_; }
  // Shown exactly as passed.
  void setTitle(const QString& title);

  const std::optional<PixelGlyph>& leadingGlyph() const { return leadingGlyph_; }
  void setLeadingGlyph(std::optional<PixelGlyph> glyph);
  const std::optional<PixelGlyph>& trailingGlyph() const { return trailingGlyph_; }
  void setTrailingGlyph(std::optional<PixelGlyph> glyph);
  bool showsFloor() const { return showsFloor_; }
  void setShowsFloor(bool on);
  std::optional<double> minimumWidth() const { return minimumWidth_; }
  void setMinimumWidth(std::optional<double> width);
  std::optional<double> horizontalPadding() const { return horizontalPadding_; }
  void setHorizontalPadding(std::optional<double> padding);
  bool edgeCurrent() const { return edgeCurrent_; }
  void setEdgeCurrent(bool on);
  EdgeCurrentView* edgeCurrentView() const { return current_; }

  // A key that presses the button from anywhere in its window (Return, Escape).
  void setKeyEquivalent(std::optional<int> key);
  std::optional<int> keyEquivalent() const { return keyEquivalent_; }

  double hoverValue() const { return hover_.value(); }
  const Quill::TextStyle& textStyle() const;
  double glyphCell() const { return size_ == Size::regular ? 1.5 : 2; }
  double cornerRadius() const { return size_ == Size::regular ? 9 : 12; }

  // What a drawing pass decides (for tests and the contact sheet).
  struct Look {
    std::optional<QuillColor> plate;
    std::optional<QuillColor> outline;
    double outlineWidth = 0;
    bool floor = false;
    QuillColor title;
  };
  Look look() const;
  // Where the floor goes in the drawing rect (none when it does not fit).
  std::optional<QRectF> floorRect(const QRectF& r) const;
  // x of the trailing glyph in the drawing rect.
  double trailingGlyphX(const QRectF& r) const;

  static QuillColor mixColor(const QuillColor& a, const QuillColor& b, double t);

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;

 protected:
  QPainterPath focusRingMask() const override;
  void draw(QPainter& painter) override;
  void resetCursorRects() override { addClickableCursorRect(std::nullopt, isEnabled()); }
  void hoverChanged(bool inside) override;
  void resetHover() override;
  void accessibilityOptionsDidChange() override;
  void viewDidMoveToWindow() override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCurrent();
  double titleWidth() const;
  double textTop(const QRectF& r) const;
  double lineHeight() const;
  QRectF drawingRect() const;

  Style style_;
  Size size_;
  QString title_;
  std::optional<PixelGlyph> leadingGlyph_;
  std::optional<PixelGlyph> trailingGlyph_;
  bool showsFloor_ = true;
  std::optional<double> minimumWidth_;
  std::optional<double> horizontalPadding_;
  bool edgeCurrent_ = false;
  SteppedValue hover_{0, Quill::Motion::hover};
  QPointer<EdgeCurrentView> current_;
  std::optional<int> keyEquivalent_;
  QPointer<QWidget> keyWindow_;
};
