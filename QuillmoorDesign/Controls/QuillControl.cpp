/*
 * Turns mouse, keyboard, focus and enabled-state events into the shared behaviour of the drawn
 * controls. A press runs from mouseDownAt() through mouseDraggedTo() to mouseUpAt(), and a release
 * inside ends in performClick(), as does the Space key. Painting leaves the content to QuillView
 * and adds the focus ring on top.
 */
#include "QuillmoorDesign/Controls/QuillControl.h"

#include <QKeyEvent>

#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorTokens/Motion.h"

QuillControl::QuillControl(QWidget* parent) : QuillView(parent) {
  setFocusPolicy(Qt::StrongFocus);
  QuillKeyPress::watch();
}

bool QuillControl::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress && QuillKeyPress::isHeldActivation(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QuillView::event(event);
}

QuillControl::~QuillControl() = default;

QuillHoverTracking& QuillControl::hoverTracking() {
  // Made late because mouseMovedTracking() is virtual: called from the constructor, it would not
  // reach a subclass's override.
  if (!hoverTracking_) {
    QPointer<QuillControl> self(this);
    hoverTracking_ = std::make_unique<QuillHoverTracking>(this, mouseMovedTracking(), [self] {
      if (self) self->resetHover();
    });
  }
  return *hoverTracking_;
}

void QuillControl::setEnabledState(bool enabled) {
  setEnabled(enabled);
  // A real change in setEnabled() already syncs through changeEvent(), so enabledDidChange() can
  // run twice for one change and overrides must bear that.
  syncEnabledState();
}

// However the control was enabled or disabled (a plain setEnabled, a
// disabled ancestor), its focus, cursor and accessibility follow.
void QuillControl::syncEnabledState() {
  const bool enabled = isEnabled();
  // A disabled control takes no focus; enabled again, it takes what it took before.
  if (!enabled && focusPolicy() != Qt::NoFocus) {
    // Saved only while the policy is not NoFocus, so a second sync while disabled cannot overwrite
    // the saved value.
    focusWhenEnabled_ = focusPolicy();
    setFocusPolicy(Qt::NoFocus);
  } else if (enabled && focusWhenEnabled_) {
    setFocusPolicy(*focusWhenEnabled_);
    focusWhenEnabled_.reset();
  }
  ax().enabled = enabled;
  invalidateCursorRects();
  enabledDidChange();
  update();
}

void QuillControl::changeEvent(QEvent* event) {
  QuillView::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) syncEnabledState();
}

QPainterPath QuillControl::focusRingMask() const {
  QPainterPath path;
  path.addRoundedRect(bounds(), 6, 6);
  return path;
}

void QuillControl::paintEvent(QPaintEvent* event) {
  QuillView::paintEvent(event);
  if (!showsFocusRing()) return;
  // Drawn just inside the mask: a widget cannot paint outside its bounds.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath mask = focusRingMask();
  // Turns a bottom-up mask into widget coordinates: in a view 30 high, y = 4 becomes 26.
  if (!isFlipped()) mask = QTransform(1, 0, 0, -1, 0, height()).map(mask);
  p.strokePath(mask, QPen(Quill::Color::focus.withAlpha(0.9).toQColor(), Quill::Metric::focusWidth));
}

void QuillControl::focusInEvent(QFocusEvent* event) {
  QuillView::focusInEvent(event);
  update();
}

void QuillControl::focusOutEvent(QFocusEvent* event) {
  QuillView::focusOutEvent(event);
  update();
}

void QuillControl::setHighlighted(bool on) {
  if (highlighted_ == on) return;
  highlighted_ = on;
  update();
}

void QuillControl::mouseEntered() { hoverChanged(true); }
void QuillControl::mouseExited() { hoverChanged(false); }

void QuillControl::performClick() {
  QuillActivations::report(this);
  if (action) action();
}

void QuillControl::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
  if (!isEnabled() || !tracksMomentaryPress()) return;
  pressing_ = true;
  setHighlighted(true);
}

void QuillControl::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers) {
  // Dragging out clears the highlight but not pressing_, so coming back inside lights the control
  // again.
  if (pressing_) setHighlighted(bounds().contains(p));
}

void QuillControl::mouseUpAt(QPointF p, Qt::KeyboardModifiers) {
  if (!pressing_) return;
  // The press is cleared before the click, so the action finds the control released.
  pressing_ = false;
  setHighlighted(false);
  // Enabled is checked again because the control may have been disabled during the press.
  if (isEnabled() && bounds().contains(p)) performClick();
}

void QuillControl::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && tracksMomentaryPress() && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    performClick();
    return;
  }
  QuillView::keyPressEvent(event);
}
