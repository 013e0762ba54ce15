#pragma once

// The choice token flips between the two words of a choice, with a two-dot
// switch at its right end; the picker token shows a title that the owner's
// menu picks, or a placeholder on an outlined plate while nothing is chosen.

#include "QuillmoorDesign/Inline/Views/InlineTokenView.h"

class InlineChoiceTokenView final : public InlineTokenView {
  Q_OBJECT

 public:
  explicit InlineChoiceTokenView(std::shared_ptr<InlineChoice> choice);

  const std::shared_ptr<InlineChoice>& choice() const { return choice_; }

  std::shared_ptr<InlineValue> tokenValue() const override { return choice_; }
  double trailingWidth() const override { return 6; }
  QString text() const override;

  // Selects the other word and settles the held width after `settle` seconds.
  void flip(double settle = 0.7);
  // The lit square's top in the token (it slides with the text roll).
  double litSquareY() const;

  bool accessibilityPerformPress() override;
  bool accessibilityPerformIncrement() override;
  bool accessibilityPerformDecrement() override;

  // Pointer input in the token's coordinates.
  void pressAt(QPointF point, Qt::KeyboardModifiers modifiers);
  void releaseAt(QPointF point);

 protected:
  void updateAccessibility() override;
  void draw(QPainter& painter) override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers modifiers) override { pressAt(p, modifiers); }
  void mouseUpAt(QPointF p, Qt::KeyboardModifiers) override { releaseAt(p); }
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<InlineChoice> choice_;
};

class InlinePickerTokenView final : public InlineTokenView {
  Q_OBJECT

 public:
  explicit InlinePickerTokenView(std::shared_ptr<InlinePicker> picker);

  const std::shared_ptr<InlinePicker>& picker() const { return picker_; }

  std::shared_ptr<InlineValue> tokenValue() const override { return picker_; }
  double trailingWidth() const override { return picker_->showsChevron ? 9 : 0; }
  QString text() const override;

  // Hands the token to the owner's menu; the token stays pressed until it answers.
  void open();
  bool isOutlined() const { return !picker_->title() && !isActive(); }

  bool accessibilityPerformPress() override;

  void pressAt(QPointF point, Qt::KeyboardModifiers modifiers);

 protected:
  void updateAccessibility() override;
  void draw(QPainter& painter) override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers modifiers) override { pressAt(p, modifiers); }
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<InlinePicker> picker_;
};
