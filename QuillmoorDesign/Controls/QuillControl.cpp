#include "QuillmoorDesign/Controls/QuillControl.h"

#include <QKeyEvent>

QuillControl::QuillControl(QWidget* parent) : QuillView(parent) { setFocusPolicy(Qt::StrongFocus); }

QuillControl::~QuillControl() = default;

QuillHoverTracking& QuillControl::hoverTracking() {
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
  setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  ax().enabled = enabled;
  invalidateCursorRects();
  enabledDidChange();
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
  if (action) action();
}

void QuillControl::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
  if (!isEnabled() || !tracksMomentaryPress()) return;
  pressing_ = true;
  setHighlighted(true);
}

void QuillControl::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers) {
  if (pressing_) setHighlighted(bounds().contains(p));
}

void QuillControl::mouseUpAt(QPointF p, Qt::KeyboardModifiers) {
  if (!pressing_) return;
  pressing_ = false;
  setHighlighted(false);
  if (isEnabled() && bounds().contains(p)) performClick();
}

void QuillControl::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && tracksMomentaryPress() && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    performClick();
    return;
  }
  QuillView::keyPressEvent(event);
}
