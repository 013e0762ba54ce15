#pragma once

// The base of the tokens of a settings sentence: a small rounded plate with a
// centred text standing in the sentence's line. It owns what the kinds share:
// the plate in each state, the width model and its springs, the vertical
// text roll, the hold protocol with the sentence view, the lift above its
// neighbours, the removal command and the accessibility actions.

#include "QuillmoorDesign/Inline/InlineList.h"
#include "QuillmoorDesign/Inline/InlineValue.h"
#include "QuillmoorDesign/Inline/Views/InlineSupport.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Spring.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class InlineSentenceView;
class QKeyEvent;

class InlineTokenView : public QuillView {
  Q_OBJECT

 public:
  ~InlineTokenView() override;

  bool isFlipped() const override { return true; }

  // Set by the sentence view.
  QPointer<InlineSentenceView> sentence;
  std::weak_ptr<InlinePickList> pickList;
  bool animatesOffscreen = false;

  bool isHovered() const { return isHovered_; }
  bool isActive() const { return isActive_; }
  bool isFocused() const { return isFocused_; }
  bool focusFromKeyboard() const { return focusFromKeyboard_; }
  double displayWidth() const { return displayWidth_; }
  double appear() const { return appear_; }
  double bumpOffset() const { return bumpOffset_; }
  bool holding() const { return holding_; }
  double holdFloor() const { return holdFloor_; }
  bool isLifted() const { return isLifted_; }
  void setLifted(bool lifted);
  double reflowAlpha() const { return reflowAlpha_; }
  // The token's own opacity (its entrance and leave fades).
  double alphaValue() const { return alpha_; }
  void setReflowAlpha(double alpha);
  const QString& shownText() const { return shownText_; }
  const std::optional<QString>& rollingOut() const { return rollingOut_; }
  double rollProgress() const { return rollProgress_; }
  double rollDirection() const { return rollDirection_; }
  bool settlePending() const { return settleTimer_ && settleTimer_->isPending(); }
  // Leaving tokens play their fade and take no input.
  bool isLeaving() const { return leaving_; }
  void setLeaving(bool leaving);

  // --- What the kinds supply ---
  virtual std::shared_ptr<InlineValue> tokenValue() const { return nullptr; }
  virtual double horizontalPadding() const { return 7; }
  virtual double trailingWidth() const { return 0; }
  virtual QString text() const { return {}; }
  virtual double naturalWidth() const;

  bool animationsEnabled() const;
  double targetWidth() const;
  QRectF plateRect() const;
  QRectF textRect() const;
  bool canBecomeKeyView() const { return appear_ > 0.5 && !leaving_; }

  // --- Hold ---
  void beginHold();
  void releaseHold(double after);
  // No value: animated exactly when animations are enabled.
  void endHold(std::optional<bool> animated);

  // --- Changes ---
  void refresh();
  void roll(const QString& from, const QString& to);
  void updateWidth(bool animated, std::function<void()> completion = nullptr);
  void present(bool animated);
  void animateAppear(double target, std::function<void()> completion = nullptr);

  // --- Removal ---
  void performRemoval();
  // Delete, forward delete or backspace on a value with a removal.
  bool handleRemovalKey(QKeyEvent* event);
  // The context menu of a value with a removal; none otherwise.
  std::unique_ptr<QMenu> contextMenu();

  // --- Accessibility ---
  struct CustomAction {
    QString name;
    std::function<bool()> handler;
  };
  std::vector<CustomAction> accessibilityCustomActions();
  virtual QString accessibilityValueText() const { return text(); }
  virtual bool accessibilityPerformPress() { return false; }
  virtual bool accessibilityPerformIncrement() { return false; }
  virtual bool accessibilityPerformDecrement() { return false; }

  // Width of a text in the token style, rounded up to a whole point.
  static double tokenTextWidth(const QString& text);
  // Ink extents (top, bottom) of a text in points from the top of the line.
  static std::pair<double, double> inkExtent(const QString& text, const Quill::TextStyle& style);
  static std::size_t inkExtentCacheSize();
  double rollDistance(const QString& from, const QString& to, double direction) const;

  static const Quill::TextStyle& tokenStyle() { return Quill::TextStyle::bodyEmph; }

  // For owners and tests: the hover look without a pointer.
  void simulateHover(bool hovered);

 protected:
  InlineTokenView();

  virtual void holdDidEnd() {}
  // Brings the recorded accessibility element up to date (role, label, value).
  virtual void updateAccessibility() { ax().value = text(); }
  virtual Qt::CursorShape hoverCursor() const { return Qt::PointingHandCursor; }

  void setActive(bool active);
  void setDisplayWidth(double width);
  void setBumpOffset(double offset);
  void setRollDirection(double direction) { rollDirection_ = direction; }
  void setShownText(const QString& text) { shownText_ = text; }
  void clearRoll() {
    rollingOut_.reset();
    rollProgress_ = 1;
  }
  void askSentenceForLayout();
  void dismissSentenceCoach();
  // Control-click with a context menu: pops it up and answers true.
  bool popUpMenuForControlClick(Qt::KeyboardModifiers modifiers, QPointF at);

  void drawPlate(QPainter& painter, bool outlined);
  void drawText(QPainter& painter, const QuillColor& color, const QRectF& rect);

  void resetCursorRects() override;
  void updateTrackingAreas() override;
  void mouseEntered() override;
  void mouseExited() override;
  void viewDidMoveToWindow() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  QuillTicker widthTicker_;
  QuillTicker rollTicker_;

 private:
  void sortByLift();

  bool isHovered_ = false;
  bool isActive_ = false;
  bool isFocused_ = false;
  bool focusFromKeyboard_ = false;
  double displayWidth_ = 0;
  double appear_ = 1;
  double bumpOffset_ = 0;
  double widthFrom_ = 0;
  std::optional<QString> rollingOut_;
  double rollProgress_ = 1;
  double rollDirection_ = 1;
  QString shownText_;
  bool holding_ = false;
  double holdFloor_ = 0;
  std::unique_ptr<Inline::OneShot> settleTimer_;
  bool isLifted_ = false;
  double reflowAlpha_ = 1;
  double alpha_ = 1;
  bool leaving_ = false;
  int trackingArea_ = 0;
  // Whether an appear run is under way on widthTicker_, with its target and completion.
  bool appearRunning_ = false;
  double appearTarget_ = 1;
  std::function<void()> appearDone_;
  void landAppear();
  void settle();
  // Keyboard focus only for a token that is mostly there.
  void updateFocusPolicy();
};
