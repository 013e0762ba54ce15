/*
 * Keeps the logical value apart from what is drawn: on_ is the value, while knobPosition_ and
 * inkProgress_ run between 0 and 1 and may lag behind it. Code that changes the value sets on_
 * first, because moveKnob reads it to find its target, and then refreshes the accessibility value.
 * moveKnob jumps or animates both fractions, and look() turns them into the colours and rectangles
 * that draw() paints. With confirmsToggle set, user input leaves on_ alone, records requestedOn_
 * and calls action.
 */
#include "QuillmoorDesign/Controls/QuillSwitch.h"

#include "QuillmoorTokens/Localize.h"

#include <QKeyEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace C = Quill::Color;

namespace {
const QuillColor knobRest = C::hex(0xC4C8CE);
const QuillColor knobRestHover = C::hex(0xD3D6DB);
const QuillColor border = C::hex(0x2A2D33);
const QuillColor borderHover = C::hex(0x393D45);
const QuillColor borderDisabled = C::hex(0x1F2126);
}  // namespace

QuillSwitch::QuillSwitch(QWidget* parent) : QuillControl(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ax().isElement = true;
  ax().role = QuillAX::Role::checkBox;
  ax().subrole = QuillAX::Subrole::switch_;
  QPointer<QuillSwitch> self(this);
  // The guarded pointer makes a press that arrives after the switch is destroyed do nothing.
  ax().press = [self] {
    if (self) self->performToggle();
    return true;
  };
  updateAccessibilityValue();
}

void QuillSwitch::setTone(Tone tone) {
  tone_ = tone;
  update();
  updateAccessibilityValue();
}

void QuillSwitch::setAccessibilityStateDetail(std::optional<QString> detail) {
  detail_ = std::move(detail);
  updateAccessibilityValue();
}

// Returns early on an equal value, so unlike setOn it does not bring back a knob that rests away
// from its end.
void QuillSwitch::setState(bool on) {
  if (on == on_) return;
  on_ = on;
  moveKnob(isWindowVisible());
  updateAccessibilityValue();
}

void QuillSwitch::setOn(bool on, bool animated) {
  const bool was = on_;
  on_ = on;
  // The knob is checked as well as the value: with on_ already false and the knob at 0.4,
  // setOn(false, true) still sends it back to 0.
  if (was != on || knobPosition_ != (on ? 1.0 : 0.0)) moveKnob(animated);
  updateAccessibilityValue();
}

void QuillSwitch::moveKnob(bool animated) {
  const double target = on_ ? 1 : 0;
  if (!animated || QuillAccessibility::shared().reduceMotion()) {
    ticker_.stop();
    knobPosition_ = inkProgress_ = target;
    update();
    return;
  }
  // Starts from the fractions shown now, so a change made in mid-travel continues from there
  // instead of jumping to an end.
  const double fromKnob = knobPosition_, fromInk = inkProgress_;
  // Runs for the longer of the two motions; stopping when the spring settles could cut off the
  // 0.18 s colour change.
  const double until = std::max(QuillSpring::knob.settlingDuration(), 0.18);
  QPointer<QuillSwitch> self(this);
  ticker_.run([self, fromKnob, fromInk, target, until](double t) {
    if (!self) return false;
    if (t >= until) {
      // The last frame rests exactly at the end, whenever it came: the spring
      // is only nearly there, and where it stops must not depend on the timing.
      self->knobPosition_ = self->inkProgress_ = target;
      self->update();
      return false;
    }
    self->apply(t, fromKnob, fromInk, target);
    return true;
  });
}

// Both fractions go from their own start to the shared target, each on its own curve. Halfway
// through the colour change, at t = 0.09, the ease-out curve is read at 0.5.
void QuillSwitch::apply(double t, double fromKnob, double fromInk, double target) {
  knobPosition_ = fromKnob + (target - fromKnob) * QuillSpring::knob.value(t);
  inkProgress_ = fromInk + (target - fromInk) * QuillCurve::easeOut().value(t / 0.18);
  update();
}

void QuillSwitch::updateAccessibilityValue() {
  ax().value = on_ ? 1.0 : 0.0;
  // Paused is announced only while the switch is on, and comes before the owner's detail. With
  // neither present the description is cleared, not set to an empty string.
  QStringList parts;
  if (tone_ == Tone::paused && on_) parts << QString::fromStdString(Quill::localize("Paused"));
  if (detail_) parts << *detail_;
  ax().valueDescription = parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(", "));
  bridgeAccessibility();
}

QuillSwitch::Look QuillSwitch::look() const {
  // Falls back to the nominal 21 before the widget has a height, so the track then starts at y =
  // 0; in a widget 31 high it starts at 5.
  const double H = height() > 0 ? height() : size.height();
  const QRectF T(0, (H - 21) / 2, 36, 21);
  const bool pausedOn = tone_ == Tone::paused && on_;
  // A paused switch that is on keeps the uncoloured track and full border; only the knob's place
  // and colour tell it from off.
  const double ink = pausedOn ? 0 : inkProgress_;
  const bool enabled = isEnabled();
  Look l;
  const QuillColor base = enabled ? C::s3 : C::s2;
  const QuillColor onColor = hovering_ && enabled ? C::blueHover : C::blue;
  l.track = base.blend(onColor, ink);
  const double offness = 1 - ink;
  const bool hc = QuillAccessibility::shared().increaseContrast();
  // The border fades out as the colour comes in: at ink 0.25 its alpha is 0.75. Increased contrast
  // keeps a solid border in both states.
  if (offness > 0.01 || hc) {
    if (hc) l.border = C::textDim;
    else l.border = (!enabled ? borderDisabled : (hovering_ ? borderHover : border)).withAlpha(offness);
  }
  const double w = pressing_ && enabled ? 3 : 0;
  const double p = pausedOn ? 1 : knobPosition_;
  // The knob is 15 wide with a 3 margin, so its left edge travels from 3 to 18 and its right edge
  // ends at 33 of 36. A press widens it by 3. Past the middle, x moves back by p * w, so at p = 1
  // it spans 15 to 33 and the stretch grows inward.
  double x = T.left() + 3 + 15 * p;
  if (p > 0.5) x -= p * w;
  l.knob = QRectF(x, T.top() + 3, 15 + w, 15);
  if (!enabled) l.knobColor = C::textMute;
  else if (pausedOn) l.knobColor = C::paused;
  else l.knobColor = (hovering_ ? knobRestHover : knobRest).blend(C::text, ink);
  return l;
}

void QuillSwitch::draw(QPainter& p) {
  const Look l = look();
  const double H = height();
  const QRectF T(0, (H - 21) / 2, 36, 21);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath track;
  track.addRoundedRect(T, 6, 6);
  p.fillPath(track, l.track.toQColor());
  if (l.border) {
    QPainterPath b;
    b.addRoundedRect(T.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    p.strokePath(b, QPen(l.border->toQColor(), 1));
  }
  QPainterPath knob;
  knob.addRoundedRect(l.knob, 4, 4);
  p.fillPath(knob, l.knobColor.toQColor());
}

void QuillSwitch::hoverChanged(bool inside) {
  if (hovering_ == inside) return;
  hovering_ = inside;
  update();
}

void QuillSwitch::resetHover() { hoverChanged(false); }

void QuillSwitch::mouseDownAt(QPointF p, Qt::KeyboardModifiers) {
  if (!isEnabled()) return;
  pressing_ = true;
  dragStartX_ = p.x();
  dragged_ = false;
  // Dragging is measured from the knob's place at the press, so catching it in mid-travel does not
  // make it jump.
  startKnob_ = knobPosition_;
  ticker_.stop();  // an animation in flight freezes where it is
  update();
}

void QuillSwitch::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers) {
  if (!pressing_ || !dragStartX_) return;
  const double dx = p.x() - *dragStartX_;
  // Once set, this holds for the rest of the press, so moving back within 3 of the start is still
  // a drag and not a click.
  if (std::abs(dx) > 3) dragged_ = true;
  if (dragged_) {
    // 15 is the knob's full travel: from off, a move of 9 gives 0.6, which mouseUpAt takes as on.
    // The clamp holds the knob on the track when the pointer goes past an end.
    knobPosition_ = inkProgress_ = std::clamp(startKnob_ + dx / 15, 0.0, 1.0);
    update();
  }
}

void QuillSwitch::mouseUpAt(QPointF p, Qt::KeyboardModifiers) {
  if (!pressing_) return;
  pressing_ = false;
  update();
  bool newOn;
  if (dragged_) newOn = knobPosition_ >= 0.5;
  else newOn = bounds().adjusted(-6, -6, 6, 6).contains(p) ? !on_ : on_;
  const bool changed = newOn != on_;
  const double end = on_ ? 1.0 : 0.0;
  if (confirmsToggle) {
    // The value itself stays as it was; the owner reads this request from within action.
    requestedOn_ = newOn;
    if (!changed) {
      on_ = newOn;
      if (knobPosition_ != end) moveKnob(true);
      updateAccessibilityValue();
    } else if (dragged_) {
      moveKnob(true);  // back to the current state's end
    }
  } else {
    on_ = newOn;
    if (changed || knobPosition_ != (on_ ? 1.0 : 0.0)) moveKnob(true);
    updateAccessibilityValue();
  }
  dragStartX_.reset();
  if (changed) QuillActivations::report(this);
  // Comes last, after the press state is cleared, so a handler that calls setOn works on a
  // finished press.
  if (changed && action) action();
}

void QuillSwitch::cancelPress() {
  if (!pressing_) return;
  // The window went away mid-press: no toggle, no action.
  pressing_ = false;
  dragStartX_.reset();
  dragged_ = false;
  update();
}

void QuillSwitch::hideEvent(QHideEvent* event) {
  cancelPress();
  QuillControl::hideEvent(event);
}

void QuillSwitch::viewDidMoveToWindow() {
  cancelPress();
  QuillControl::viewDidMoveToWindow();
}

void QuillSwitch::performToggle() {
  if (!isEnabled()) return;
  // Set in both modes, before action runs. Without confirmation on_ takes the new value at once.
  requestedOn_ = !on_;
  if (!confirmsToggle) {
    const bool changed = requestedOn_ != on_;
    on_ = requestedOn_;
    if (changed || knobPosition_ != (on_ ? 1.0 : 0.0)) moveKnob(true);
    updateAccessibilityValue();
  }
  QuillActivations::report(this);
  if (action) action();
}

void QuillSwitch::keyPressEvent(QKeyEvent* event) {
  if (event->text() == " ") return performToggle();
  QuillView::keyPressEvent(event);
}

QPainterPath QuillSwitch::focusRingMask() const {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, (height() - 21) / 2, 36, 21).adjusted(1, 1, -1, -1), 6, 6);
  return path;
}
