#pragma once

// The interaction state every self-drawn control shares: enabled, hover
// (kept honest by QuillHoverTracking), press tracking, keyboard focus and
// activation, and the action sent to the owner. Controls only lay out and
// paint, and override the hooks they answer differently.

#include "QuillmoorDesign/Controls/QuillHover.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <QPainterPath>

#include <functional>
#include <optional>
#include <memory>

class QuillControl : public QuillView {
  Q_OBJECT

 public:
  explicit QuillControl(QWidget* parent = nullptr);
  ~QuillControl() override;

  // Sent after every user activation.
  std::function<void()> action;

  // Disabled controls take no hover, press, focus or cursor.
  void setEnabledState(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool on);
  bool isHovering() const { return hovering_; }

  // The keyboard focus ring follows focus; renders can show it without focus.
  void setShowsFocusRing(bool on) {
    focusRingShown_ = on;
    update();
  }
  bool showsFocusRing() const { return focusRingShown_ || hasFocus(); }

  // The host's hover tracking, made on first use.
  QuillHoverTracking& hoverTracking();

 protected:
  // Called when the pointer comes in or leaves (enabled or not: controls decide).
  virtual void hoverChanged(bool inside) { (void)inside; }
  virtual void resetHover() { hovering_ = false; update(); }
  // A click (press and release inside) or a keyboard activation.
  virtual void performClick();
  virtual bool tracksMomentaryPress() const { return true; }
  virtual bool mouseMovedTracking() const { return false; }
  virtual void enabledDidChange() {}

  void updateTrackingAreas() override { hoverTracking().update(); }
  void viewDidMoveToWindow() override { hoverTracking().windowChanged(); }
  void mouseEntered() override;
  void mouseExited() override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
  void mouseDraggedTo(QPointF p, Qt::KeyboardModifiers m) override;
  void mouseUpAt(QPointF p, Qt::KeyboardModifiers m) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  // A held key's repeats activate nothing: they stop here, before any
  // control's key handling (arrows and Tab go on repeating).
  bool event(QEvent* event) override;

  // Where the focus ring goes, in the view's coordinates.
  virtual QPainterPath focusRingMask() const;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  bool hovering_ = false;

 private:
  void syncEnabledState();
  std::optional<Qt::FocusPolicy> focusWhenEnabled_;
  bool focusRingShown_ = false;
  std::unique_ptr<QuillHoverTracking> hoverTracking_;
  bool highlighted_ = false;
  bool pressing_ = false;
};
