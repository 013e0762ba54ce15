#pragma once

// The system's on/off switch: a 36x21 track with a rounded square knob, knob
// travel on a spring and colour ink on an ease-out curve, a paused tone, and
// confirm-before-toggle (a user's toggle is only reported through
// `requestedOn`; the owner applies it with setOn).

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorTokens/Spring.h"

#include <optional>

class QuillSwitch : public QuillControl {
  Q_OBJECT

 public:
  enum class Tone { normal, paused };
  static constexpr QSizeF size{36, 21};

  explicit QuillSwitch(QWidget* parent = nullptr);

  Tone tone() const { return tone_; }
  void setTone(Tone tone);
  bool confirmsToggle = false;
  bool requestedOn() const { return requestedOn_; }
  const std::optional<QString>& accessibilityStateDetail() const { return detail_; }
  void setAccessibilityStateDetail(std::optional<QString> detail);
  double knobPosition() const { return knobPosition_; }
  double inkProgress() const { return inkProgress_; }
  bool hovering() const { return hovering_; }
  bool isKnobMoving() const { return ticker_.isRunning(); }

  bool isOn() const { return on_; }
  // The control state as an owner sets it: animated while the window shows.
  void setState(bool on);
  // The owner's way to set the value, also to confirm a requested toggle.
  void setOn(bool on, bool animated);
  // Space and accessibility press.
  void performToggle();

  // What a drawing pass uses (tests and contact sheet).
  struct Look {
    QuillColor track;
    std::optional<QuillColor> border;
    QRectF knob;
    QuillColor knobColor;
  };
  Look look() const;

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return size; }

 protected:
  QPainterPath focusRingMask() const override;
  void draw(QPainter& painter) override;
  void resetCursorRects() override { addClickableCursorRect(std::nullopt, isEnabled()); }
  void hoverChanged(bool inside) override;
  void resetHover() override;
  bool tracksMomentaryPress() const override { return false; }
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
  void mouseDraggedTo(QPointF p, Qt::KeyboardModifiers m) override;
  void mouseUpAt(QPointF p, Qt::KeyboardModifiers m) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void viewDidMoveToWindow() override;

 private:
  void moveKnob(bool animated);
  void apply(double t, double fromKnob, double fromInk, double target);
  void updateAccessibilityValue();
  void cancelPress();

  Tone tone_ = Tone::normal;
  bool requestedOn_ = false;
  std::optional<QString> detail_;
  double knobPosition_ = 0;
  double inkProgress_ = 0;
  QuillTicker ticker_;
  bool on_ = false;
  bool pressing_ = false;
  std::optional<double> dragStartX_;
  bool dragged_ = false;
  double startKnob_ = 0;
};
