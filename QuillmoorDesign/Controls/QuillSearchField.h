/*
 * Declares a view of fixed size whose parts are Qt children. The inner line edit reports focus and
 * Escape through function hooks, the view answers by updating its accessories, and its user hears
 * of text changes through onChange. The tracking overrides pass straight to a hover helper.
 */
#pragma once

// The pill-shaped search box: magnifier glyph, borderless text field, a
// find-shortcut hint while empty and unfocused, a result text while there is a query
// and a circular clear button.

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <QLineEdit>

#include <functional>
#include <optional>

class QuillSearchField : public QuillView {
  Q_OBJECT

 public:
  class SearchTextField : public QLineEdit {
   public:
    explicit SearchTextField(QWidget* parent = nullptr);
    // Runs after QLineEdit has handled the focus event, with true on gaining focus and false on
    // losing it. It may be empty.
    std::function<void(bool)> onFocus;
    std::function<bool()> onCancel;  // answers whether it handled Escape

   protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
  };

  class ClearButton : public QuillControl {
   public:
    explicit ClearButton(QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(18, 18); }
    QuillColor discColor() const;

   protected:
    void draw(QPainter& painter) override;
    void resetCursorRects() override { addClickableCursorRect(std::nullopt, true); }
    void hoverChanged(bool inside) override;
    void hideEvent(QHideEvent* event) override;
  };

  // draw() uses a corner radius of 15, half this height, so a new height needs a new radius to
  // keep the ends round.
  static constexpr QSizeF size{252, 30};
  static const PixelGlyph& magnifierGlyph();
  static const PixelGlyph& crossGlyph();
  // The find shortcut as this platform writes it.
  static QString shortcutHint();

  explicit QuillSearchField(const QString& placeholder, QWidget* parent = nullptr);

  SearchTextField* field() const { return field_; }
  QString stringValue() const { return field_->text(); }
  // Refreshes the accessories; does not call onChange.
  void setStringValue(const QString& text);
  const std::optional<QString>& resultText() const { return resultText_; }
  // No value and an empty string both hide the label. The text is kept while the field is empty
  // and shows again with the next query.
  void setResultText(std::optional<QString> text);
  // Runs for typed edits, for an Escape that clears text and for clear().
  std::function<void(const QString&)> onChange;
  bool isFocused() const { return isFocused_; }
  bool isHovering() const { return hovering_; }
  // Does nothing while the view has no host window.
  void focus();
  // Calls onChange with an empty string even if the field was already empty.
  void clear();

  // Accessory state, for tests.
  bool hintShown() const { return !hint_->isHidden(); }
  // isHidden() reads the child's own flag, so the answer does not depend on the window being on
  // screen.
  bool resultShown() const { return !resultLabel_->isHidden(); }
  bool clearShown() const { return !clearButton_->isHidden(); }
  ClearButton* clearButton() const { return clearButton_; }
  QuillLabel* resultLabel() const { return resultLabel_; }
  QuillColor pillColor() const;

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return size; }

 protected:
  void draw(QPainter& painter) override;
  void layout() override;
  void resetCursorRects() override;
  void mouseEntered() override;
  void mouseExited() override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
  void updateTrackingAreas() override { hoverTracking().update(); }
  void viewDidMoveToWindow() override { hoverTracking().windowChanged(); }

 private:
  QuillHoverTracking& hoverTracking();
  void refresh();
  void setFocused(bool focused);

  // This and the next four are children of the view, which deletes them through Qt's parent
  // ownership.
  SearchTextField* field_;
  QuillGlyphView* magnifier_;
  QuillLabel* hint_;
  QuillLabel* resultLabel_;
  ClearButton* clearButton_;
  bool hovering_ = false;
  bool isFocused_ = false;
  std::optional<QString> resultText_;
  // Empty until the first tracking callback.
  std::unique_ptr<QuillHoverTracking> hoverTracking_;
};
