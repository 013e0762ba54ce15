#pragma once

// A number of a settings sentence as a token: dragged sideways, scrolled,
// stepped with the arrow keys or typed into a field that takes its place.
// Every change steps along the number's scale, ticks the haptics, rolls the
// text in the direction of the change and nudges the step arrow on that
// side; a step refused at a limit shakes the token instead.

#include "QuillmoorDesign/Inline/Views/InlineTokenView.h"

#include <QLineEdit>
#include <QPointer>

class InlineNumberTokenView final : public InlineTokenView {
  Q_OBJECT

 public:
  static constexpr double pointsPerStep = 6;
  static constexpr double scrollPerStep = 10;

  explicit InlineNumberTokenView(std::shared_ptr<InlineNumber> number);
  ~InlineNumberTokenView() override;

  const std::shared_ptr<InlineNumber>& number() const { return number_; }
  std::optional<QString> listLabel;
  // The label of a list item's token ("Length 1 of 3"), read out from the moment it is set.
  void setListLabel(const QString& label);
  std::function<void()> onScrubEnd;

  int lastDirection() const { return lastDirection_; }
  double nudge() const { return nudge_; }
  bool isEditing() const { return field_ != nullptr; }
  QLineEdit* field() const { return field_; }

  std::shared_ptr<InlineValue> tokenValue() const override { return number_; }
  double horizontalPadding() const override { return 11; }
  QString text() const override;
  double naturalWidth() const override;

  // Signed scale steps; whether anything changed.
  bool step(int by);
  void beginEditing(std::optional<QString> initial);
  void endEditing(bool commit, bool refocus);

  // A scrub without a pointer: dx points from the press.
  void simulateScrub(double dx, bool end);

  // One scroll event, as the platform reports it.
  enum class ScrollPhase { none, mayBegin, began, changed, ended, cancelled };
  struct ScrollInput {
    double deltaX = 0;
    double deltaY = 0;
    bool precise = false;
    bool inverted = false;
    ScrollPhase phase = ScrollPhase::none;
    ScrollPhase momentum = ScrollPhase::none;
  };
  // Whether the token used the event (false: it goes to the page).
  bool scroll(const ScrollInput& input);

  // Pointer input in the token's coordinates with the window location.
  void pressAt(QPointF windowLocation, Qt::KeyboardModifiers modifiers);
  void dragTo(QPointF windowLocation, Qt::KeyboardModifiers modifiers);
  void releaseAt(QPointF windowLocation);

  QString accessibilityLabel() const;
  QString accessibilityValueText() const override;
  bool accessibilityPerformPress() override;
  bool accessibilityPerformIncrement() override;
  bool accessibilityPerformDecrement() override;

 protected:
  void holdDidEnd() override {
    if (onScrubEnd) onScrubEnd();
  }
  void updateAccessibility() override;
  Qt::CursorShape hoverCursor() const override { return isEditing() ? Qt::IBeamCursor : Qt::SizeHorCursor; }

  void draw(QPainter& painter) override;
  void layout() override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers modifiers) override;
  void mouseDraggedTo(QPointF p, Qt::KeyboardModifiers modifiers) override;
  void mouseUpAt(QPointF p, Qt::KeyboardModifiers modifiers) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class ScrollOwner { none, value, page };
  void scrub(int steps);
  void arrowNudge();
  void limitShake();
  bool pageCanScroll() const;
  QRectF fieldFrame() const;

  std::shared_ptr<InlineNumber> number_;
  std::optional<QPointF> dragStart_;
  double dragStartValue_ = 0;
  bool dragFromState_ = false;
  bool dragged_ = false;
  double scrollAccum_ = 0;
  int lastDirection_ = 0;
  double nudge_ = 0;
  QuillTicker nudgeTicker_;
  QPointer<QLineEdit> field_;
  // Return, Enter or Space when its press opened the field, until another
  // press: its repeats type nothing into the field and commit nothing.
  int openedByKey_ = 0;
  ScrollOwner scrollOwner_ = ScrollOwner::none;
};
