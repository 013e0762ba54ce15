#pragma once

// The one-time tip bubble of a settings sentence: a deep-blue body with a
// stepped notch towards a token, a header with a light-bulb glyph, the title
// and a close cross, and lines that each show a small looping demonstration
// (a double arrow whose halves pulse apart; two bars whose lit one
// alternates). Any click on the bubble dismisses it.

#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Spring.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class InlineCoachView final : public QuillView {
  Q_OBJECT

 public:
  enum class Gesture { scrub, flip };

  InlineCoachView(const QString& title, const std::vector<std::pair<Gesture, QString>>& lines,
                  const QString& dismissLabel, QWidget* parent = nullptr);
  ~InlineCoachView() override;

  bool isFlipped() const override { return true; }

  double notchX = 40;
  bool pointsUp = true;
  std::function<void()> onDismiss;
  QPointer<QAbstractScrollArea> scrollTarget;

  bool isLeaving() const { return isLeaving_; }
  double spread() const { return spread_; }
  int flipLit() const { return flipLit_; }
  double reveal() const { return reveal_; }
  double alphaValue() const { return alpha_; }
  bool closeHover() const { return closeHover_; }
  bool demoRunning() const { return ticker_.isRunning(); }
  const QSizeF& titleSize() const { return titleSize_; }
  const QString& dismissLabel() const { return dismissLabel_; }

  QSizeF bubbleSize() const;
  QSizeF fittingSize() const;
  QRectF bodyRect() const;
  QPointF notchTip() const;
  QRectF closeArea() const;
  // Whether a point in the superview's coordinates hits the bubble (not its shadow margin).
  bool hitTest(QPointF pointInSuperview) const;

  void setSpread(double spread);
  void appear(bool animated);
  void leave(bool animated, std::function<void()> completion);
  // The accessibility dismiss action.
  bool performDismissAction();

 protected:
  void draw(QPainter& painter) override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers modifiers) override;
  void mouseMovedTo(QPointF p) override;
  void mouseExited() override;
  void resetCursorRects() override;
  void updateTrackingAreas() override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Line {
    Gesture gesture;
    QString text;
    double width;
    double height;
  };
  void runDemo(bool animated);

  QString title_;
  QString dismissLabel_;
  std::vector<Line> lines_;
  QSizeF titleSize_;
  bool isLeaving_ = false;
  double spread_ = 0;
  int flipLit_ = 0;
  double reveal_ = 1;
  double alpha_ = 1;
  bool closeHover_ = false;
  int trackingArea_ = 0;
  QuillTicker ticker_;
  QuillTicker revealTicker_;
};
