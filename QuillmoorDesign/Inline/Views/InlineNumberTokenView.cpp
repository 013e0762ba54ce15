/*
 * Lets a number inside a sentence be changed by dragging, scrolling, keys, accessibility actions
 * or typing. Keys, scrolling and accessibility go through step(), which moves relative to the
 * current value; a drag goes through scrub(), which counts from the value at the press. Typing
 * puts a QLineEdit over the token, and while field_ is set, text and width follow the field until
 * endEditing() commits or drops it. lastDirection_ links input and picture: its sign picks the
 * arrow that lights up and the side a shake starts on. Input that changes the value is framed by
 * beginHold() and releaseHold().
 */
#include "QuillmoorDesign/Inline/Views/InlineNumberTokenView.h"

#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

namespace C = Quill::Color;

namespace {

const PixelGlyph& decreaseArrow() {
  static const PixelGlyph glyph({"..l", ".l.", "l..", ".l.", "..l"});
  return glyph;
}

const PixelGlyph& increaseArrow() {
  static const PixelGlyph glyph({"l..", ".l.", "..l", ".l.", "l.."});
  return glyph;
}

}  // namespace

InlineNumberTokenView::InlineNumberTokenView(std::shared_ptr<InlineNumber> number) : number_(std::move(number)) {
  setShownText(text());
  setDisplayWidth(targetWidth());
  // ax() is filled before it is bridged, the same order as in setListLabel().
  updateAccessibility();
  bridgeAccessibility();
}

InlineNumberTokenView::~InlineNumberTokenView() {
  // The field is a child widget and is destroyed after this destructor has run, so its last events
  // must no longer reach eventFilter().
  if (field_) field_->removeEventFilter(this);
}

QString InlineNumberTokenView::text() const {
  if (field_) return field_->text();
  return QString::fromStdString(number_->text());
}

double InlineNumberTokenView::naturalWidth() const {
  if (field_) {
    const QString typed = field_->text();
    // An empty field is measured as four digits so that it does not collapse, and 44 is the floor:
    // typed text 10 wide gives 44, 30 wide gives 56.
    return std::max(44.0, tokenTextWidth(typed.isEmpty() ? QStringLiteral("0000") : typed) + 26);
  }
  return tokenTextWidth(text()) + 22;
}

void InlineNumberTokenView::setListLabel(const QString& label) {
  if (listLabel == label) return;
  listLabel = label;
  updateAccessibility();
  bridgeAccessibility();
}

QString InlineNumberTokenView::accessibilityLabel() const {
  return listLabel.value_or(QString::fromStdString(number_->accessibilityLabel()));
}

QString InlineNumberTokenView::accessibilityValueText() const {
  // A state's words take the place of the formatted value. The fallback is computed either way, so
  // format() also runs while a state is shown.
  return QString::fromStdString(number_->state().value_or(number_->format()(number_->value())));
}

void InlineNumberTokenView::updateAccessibility() {
  ax().role = QuillAX::Role::slider;
  ax().label = accessibilityLabel();
  ax().value = number_->value();
  ax().valueDescription = accessibilityValueText();
}

// --- Steps ---

bool InlineNumberTokenView::step(int by) {
  if (by == 0) return false;
  // by is not zero here, so this is simply its sign.
  lastDirection_ = by < 1 ? -1 : 1;
  // The new text rolls in the direction of the step; the value moves with it.
  setRollDirection(by > 0 ? 1 : -1);
  // False means the number did not move, as at the end of its range; the token then shakes towards
  // the side that was asked for.
  const bool changed = number_->step(by);
  if (changed) {
    arrowNudge();
    QuillHaptics::perform(QuillHaptics::Pattern::levelChange);
  } else {
    limitShake();
  }
  dismissSentenceCoach();
  return changed;
}

void InlineNumberTokenView::scrub(int raw) {
  int s = raw;
  // When the drag began on a state, the first step only leaves the state and lands on the start
  // value: raw 1 gives s = 0, raw 3 gives 2, raw -3 gives -2.
  if (dragFromState_) s = s > 0 ? s - 1 : (s < 0 ? s + 1 : 0);
  const auto& scale = number_->scale();
  // Counted from the start value and not from the last one, so dragging back to the press point
  // returns to it and no rounding adds up.
  const double fresh = scale.stepped(dragStartValue_, s);
  const double cur = number_->value();
  // Leaving a state counts as a change even if the number stays equal, so the early return below
  // must not catch it.
  const bool leavingState = raw != 0 && number_->state().has_value();
  if (std::abs(fresh - cur) < 1e-9 && !leavingState) {
    // At the end of the range the drag keeps reporting the same value. Setting lastDirection_ to 2
    // or -2 marks that this end has shaken already, so it shakes once and not on each move; the
    // next real change sets it back to 1 or -1.
    if (s < 0 && !number_->state() && cur <= scale.range().lower + 1e-9 && lastDirection_ != -2) {
      lastDirection_ = -2;
      limitShake();
    } else if (s > 0 && !number_->state() && cur >= scale.range().upper - 1e-9 && lastDirection_ != 2) {
      lastDirection_ = 2;
      limitShake();
    }
    return;
  }
  // When only the state is left, the values are equal and the direction comes from the drag
  // itself.
  const bool up = std::abs(fresh - cur) > 1e-9 ? fresh > cur : raw >= 1;
  lastDirection_ = up ? 1 : -1;
  setRollDirection(up ? 1 : -1);
  number_->set(fresh, true);
  arrowNudge();
  QuillHaptics::perform(QuillHaptics::Pattern::levelChange);
}

void InlineNumberTokenView::arrowNudge() {
  if (!animationsEnabled()) return;
  QPointer<InlineNumberTokenView> self(this);
  setBumpOffset(0);  // a shake this nudge replaces must not stay offset
  nudgeTicker_.run([self](double t) {
    if (!self) return false;
    // Pushes the arrow out by 2 points, then 1, then back to 0, in frames of 0.05 s: at t = 0.07
    // the index is 1. The nudge and the shake share one ticker, so a new one replaces the other.
    const int index = static_cast<int>(std::floor(t / 0.05));
    self->nudge_ = index <= 0 ? 2 : (index == 1 ? 1 : 0);
    self->update();
    return index < 2;
  });
}

void InlineNumberTokenView::limitShake() {
  QuillHaptics::perform(QuillHaptics::Pattern::generic);
  update();
  if (!animationsEnabled()) return;
  // Folds the marks 2 and -2 from scrub() into plain directions.
  const double dir = lastDirection_ < 1 ? -1 : 1;
  QPointer<InlineNumberTokenView> self(this);
  nudgeTicker_.run([self, dir](double t) {
    if (!self) return false;
    const double p = std::min(t / 0.22, 1.0);
    if (p >= 1) {
      self->setBumpOffset(0);
      return false;
    }
    // One fading sine swing: 1.5 points towards the limit at a quarter of the time, 0.5 points the
    // other way at three quarters. The branch above ends it at exactly 0.
    self->setBumpOffset(2 * dir * (1 - p) * std::sin(2 * std::numbers::pi * p));
    return true;
  });
}

// --- Pointer ---

void InlineNumberTokenView::mouseDownAt(QPointF p, Qt::KeyboardModifiers modifiers) {
  if (popUpMenuForControlClick(modifiers, p)) return;
  // Drags are measured in window coordinates, so the distance stays right when the token itself
  // moves or changes width under the pointer.
  pressAt(convertToWindow(p), modifiers);
}

void InlineNumberTokenView::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers modifiers) {
  dragTo(convertToWindow(p), modifiers);
}

void InlineNumberTokenView::mouseUpAt(QPointF p, Qt::KeyboardModifiers) { releaseAt(convertToWindow(p)); }

// Only records the start. Whether this is a drag or a click is settled later: dragTo() turns it
// into a drag after 3 points, otherwise releaseAt() opens the field.
void InlineNumberTokenView::pressAt(QPointF windowLocation, Qt::KeyboardModifiers) {
  if (isLeaving() || isEditing()) return;
  setFocus(Qt::MouseFocusReason);
  dragStart_ = windowLocation;
  dragStartValue_ = number_->value();
  dragFromState_ = number_->state().has_value();
  dragged_ = false;
  dismissSentenceCoach();
}

void InlineNumberTokenView::dragTo(QPointF windowLocation, Qt::KeyboardModifiers modifiers) {
  if (!dragStart_ || isLeaving()) return;
  const double dx = windowLocation.x() - dragStart_->x();
  if (!dragged_) {
    // Small tremors during a click stay below this threshold. Once passed, the press remains a
    // drag even if the pointer comes back.
    if (std::abs(dx) < 3) return;
    dragged_ = true;
    setActive(true);
    lastDirection_ = 0;
    beginHold();
  }
  // With Alt a step takes 18 points. Truncation treats both sides alike: 40 points give 2 steps,
  // -40 give -2.
  const double per = (modifiers & Qt::AltModifier) ? 18 : pointsPerStep;
  scrub(static_cast<int>(std::trunc(dx / per)));
}

void InlineNumberTokenView::releaseAt(QPointF) {
  if (!dragStart_) return;
  dragStart_.reset();
  if (dragged_) {
    dragged_ = false;
    setActive(false);
    lastDirection_ = 0;
    update();
    releaseHold(0.3);
  } else if (!isLeaving()) {
    QuillActivations::report(this);
    // A press without a drag opens the field with the current value.
    beginEditing(std::nullopt);
  }
}

// Drives a drag without pointer events. The first call starts it without the 3-point threshold, dx
// is the whole distance since then, and the drag stays open until a call passes end.
void InlineNumberTokenView::simulateScrub(double dx, bool end) {
  if (!dragStart_) {
    dragStart_ = QPointF(0, 0);
    dragStartValue_ = number_->value();
    dragFromState_ = number_->state().has_value();
    dragged_ = true;
    setActive(true);
    beginHold();
  }
  scrub(static_cast<int>(std::trunc(dx / pointsPerStep)));
  if (end) {
    dragStart_.reset();
    dragged_ = false;
    setActive(false);
    lastDirection_ = 0;
    update();
    releaseHold(0.3);
  }
}

// --- Scroll ---

bool InlineNumberTokenView::pageCanScroll() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      // The nearest scroll area alone decides. Content must be more than 1 point taller than the
      // viewport: 400 in 399 does not count as scrollable.
      return area->widget() && area->widget()->height() > area->viewport()->height() + 1;
    }
  }
  return false;
}

bool InlineNumberTokenView::scroll(const ScrollInput& in) {
  if (isEditing() || isLeaving()) return false;
  using P = ScrollPhase;
  // Both axes are brought to one sense, in which positive raises the value: without inversion a
  // deltaX of -12 becomes 12.
  const double vertical = in.inverted ? -in.deltaY : in.deltaY;
  const double horizontal = in.inverted ? in.deltaX : -in.deltaX;
  if (in.momentum != P::none) {
    // Momentum does not step the value. It is swallowed after a gesture that changed the value,
    // and passed on after one that scrolled the page.
    const bool mine = scrollOwner_ == ScrollOwner::value;
    if (in.momentum == P::ended || in.momentum == P::cancelled) scrollOwner_ = ScrollOwner::none;
    return mine;
  }
  // The owner is chosen once, at the start of a gesture, so one swipe cannot switch between page
  // and value midway. A wheel without phases is a new gesture at each event.
  if (in.phase == P::began || in.phase == P::mayBegin || (in.phase == P::none && scrollOwner_ == ScrollOwner::none)) {
    scrollAccum_ = 0;
    if (std::abs(vertical) >= std::abs(horizontal) && pageCanScroll()) {
      scrollOwner_ = ScrollOwner::page;
    } else {
      scrollOwner_ = ScrollOwner::value;
      beginHold();
      if (in.phase != P::none) {
        setActive(true);
        lastDirection_ = 0;
      }
    }
  }
  if (scrollOwner_ != ScrollOwner::value) {
    // The page's gesture is over, so the next one chooses afresh.
    if (in.phase == P::none || in.phase == P::ended || in.phase == P::cancelled) scrollOwner_ = ScrollOwner::none;
    return false;
  }
  const double amount = std::abs(vertical) < std::abs(horizontal) ? horizontal : vertical;
  if (in.precise) {
    scrollAccum_ += amount;
    const int k = static_cast<int>(std::trunc(scrollAccum_ / scrollPerStep));
    if (k != 0) {
      // Keeps the remainder for the next event: 2.5 steps' worth of movement makes 2 steps and
      // leaves half a step.
      scrollAccum_ -= scrollPerStep * k;
      step(k);
    }
  } else if (amount != 0) {
    // A notched wheel makes one step per event, whatever the size of the delta.
    step(amount > 0 ? 1 : -1);
  }
  if (in.phase != P::none) {
    // scrollOwner_ stays on the value here, so that the momentum which may follow is still
    // recognised as this token's.
    if (in.phase == P::ended || in.phase == P::cancelled) {
      setActive(false);
      lastDirection_ = 0;
      releaseHold(0.3);
    }
  } else {
    scrollOwner_ = ScrollOwner::none;
    releaseHold(0.7);
  }
  return true;
}

void InlineNumberTokenView::wheelEvent(QWheelEvent* event) {
  ScrollInput in;
  in.precise = !event->pixelDelta().isNull();
  // Without pixel deltas the angle is divided by 120, Qt's unit for a usual wheel notch, so one
  // notch becomes 1.
  const QPointF delta = in.precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
  in.deltaX = delta.x();
  in.deltaY = delta.y();
  in.inverted = event->inverted();
  switch (event->phase()) {
    case Qt::ScrollBegin: in.phase = ScrollPhase::began; break;
    case Qt::ScrollUpdate: in.phase = ScrollPhase::changed; break;
    case Qt::ScrollEnd: in.phase = ScrollPhase::ended; break;
    case Qt::ScrollMomentum: in.momentum = ScrollPhase::changed; break;
    default: break;
  }
  // An ignored wheel event goes on to the parent widget, which is how the page gets to scroll.
  if (scroll(in)) event->accept();
  else event->ignore();
}

// --- Keys ---

void InlineNumberTokenView::keyPressEvent(QKeyEvent* event) {
  if (isEditing() || isLeaving()) return QuillView::keyPressEvent(event);
  // A held key acts once; held arrows go on stepping.
  if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
  if (handleRemovalKey(event)) return;
  const int s = (event->modifiers() & Qt::ShiftModifier) ? 4 : 1;
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      beginHold();
      step(s);
      releaseHold(0.7);
      return;
    case Qt::Key_Left:
    case Qt::Key_Down:
      beginHold();
      step(-s);
      releaseHold(0.7);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      beginEditing(std::nullopt);
      // Set after beginEditing(), which clears it. eventFilter() uses it to drop repeats of the
      // key that opened the field.
      openedByKey_ = event->key();
      return;
    default:
      break;
  }
  const QString typed = event->text();
  // A typed digit opens the field with that digit in place of the current value.
  if (!typed.isEmpty() && typed.at(0).isNumber()) {
    beginEditing(typed);
    return;
  }
  QuillView::keyPressEvent(event);
}

bool InlineNumberTokenView::accessibilityPerformIncrement() {
  beginHold();
  step(1);
  releaseHold(0.7);
  return true;
}

bool InlineNumberTokenView::accessibilityPerformDecrement() {
  beginHold();
  step(-1);
  releaseHold(0.7);
  return true;
}

bool InlineNumberTokenView::accessibilityPerformPress() {
  beginEditing(std::nullopt);
  return true;
}

// --- Typed entry ---

QRectF InlineNumberTokenView::fieldFrame() const {
  const double h = field_ ? field_->sizeHint().height() : 18;
  // Insets the field by 4 points at each side and centres it: a token 60 by 22 with a field 18
  // high gives y = 2 and width 52. Below 8 points the width stops at 0.
  return QRectF(4, std::round((height() - h) / 2), std::max(0, width() - 8), h);
}

void InlineNumberTokenView::beginEditing(std::optional<QString> initial) {
  if (isEditing()) return;
  endHold(std::nullopt);
  dismissSentenceCoach();
  const QString text = initial.value_or(QString::fromStdString(number_->editText()(number_->value())));
  openedByKey_ = 0;
  auto* field = new QLineEdit(this);
  field->setFrame(false);
  field->setAlignment(Qt::AlignCenter);
  field->setFont(Quill::Font::make(Quill::Font::Family::sans, 13, Quill::Font::Weight::medium));
  field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                           .arg(C::text.toQColor().name()));
  field->setAccessibleName(accessibilityLabel());
  field->setText(text);
  field->installEventFilter(this);
  // Has to be set before refresh() and fieldFrame(), which read the text and height of the field
  // through it.
  field_ = field;
  connect(field, &QLineEdit::textEdited, this, [this] { refresh(); });
  field->setGeometry(fieldFrame().toRect());
  field->show();
  refresh();
  field->setFocus(Qt::OtherFocusReason);
  // With a typed first digit the cursor goes behind it so typing continues; otherwise all is
  // selected so typing replaces the value.
  if (initial) field->setCursorPosition(static_cast<int>(field->text().size()));
  else field->selectAll();
  invalidateCursorRects();
  update();
}

void InlineNumberTokenView::endEditing(bool commit, bool refocus) {
  if (!field_) return;
  QLineEdit* field = field_;
  const QString typed = field->text();
  // Cleared and unhooked before hide(), because hiding a focused field sends a focus-out that
  // would otherwise end the editing a second time.
  field_ = nullptr;
  field->removeEventFilter(this);
  field->disconnect(this);
  field->hide();
  // Deleted later and not at once, since this often runs inside the field's own event.
  field->deleteLater();
  bool failed = false;
  if (commit) {
    const std::string current = number_->editText()(number_->value());
    // Unchanged text is not parsed, so a value that its edit text shows shortened is not
    // overwritten by that form. While a state is shown, even unchanged text is committed, which
    // turns the state into a number.
    if (number_->state() || typed.trimmed().toStdString() != current) {
      const auto result = number_->parse()(typed.toStdString());
      // Unreadable, infinite or NaN input leaves the number as it was and ends in a shake.
      if (!result || !std::isfinite(*result)) {
        failed = true;
      } else {
        setRollDirection(*result >= number_->value() ? 1 : -1);
        number_->set(*result, true);
      }
    }
  }
  clearRoll();
  setShownText(QString::fromStdString(number_->text()));
  refresh();
  // Not done after a focus-out, where it would take the focus back from the widget the user went
  // to.
  if (refocus) setFocus(Qt::OtherFocusReason);
  invalidateCursorRects();
  if (failed) {
    lastDirection_ = 1;
    limitShake();
  }
  if (onScrubEnd) onScrubEnd();
  update();
}

bool InlineNumberTokenView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || !field_) return QuillView::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // One press, one action: the held key that opened the field neither
    // types into it nor commits it, and a held Return commits once.
    const bool repeat = QuillKeyPress::isRepeat(*key);
    if (repeat && (key->key() == openedByKey_ || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                   key->key() == Qt::Key_Escape))
      return true;
    // A fresh press shows that the opening key's repeats are over, so keys held from now on may
    // repeat in the field.
    if (!repeat) openedByKey_ = 0;
    if (key->key() == Qt::Key_Escape) {
      endEditing(false, true);
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      endEditing(true, true);
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    // Leaving the field commits, as Return does. The event still goes on to the field, which needs
    // it for its own focus handling.
    endEditing(true, false);
  }
  return false;
}

void InlineNumberTokenView::layout() {
  // The token's width follows the typed text, so the field has to be fitted again after each
  // layout.
  if (field_) field_->setGeometry(fieldFrame().toRect());
}

// --- Drawing ---

void InlineNumberTokenView::draw(QPainter& painter) {
  if (isEditing()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // Insetting by half a point puts the 1-point outline on whole pixels. The text itself is
    // painted by the field.
    path.addRoundedRect(plateRect().adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.fillPath(path, C::void_.toQColor());
    painter.strokePath(path, QPen(C::light.toQColor(), 1));
    return;
  }
  const bool keyboardFocus = focusFromKeyboard() && isFocused();
  drawPlate(painter, false);
  drawText(painter, isActive() ? C::textOnAccent : (keyboardFocus ? C::light : C::text), textRect());
  if (!(isHovered() || isActive() || keyboardFocus)) return;
  const QRectF plate = plateRect();
  const double y = (height() - 5) / 2.0;
  // During a drag or scroll the arrow of the last direction gets the ice tint and the other the
  // light one.
  auto tint = [&](bool side) { return isActive() ? (side ? C::ice : C::light) : C::textFine; };
  const bool stateShown = number_->state().has_value();
  // An arrow is hidden at its end of the range, but both show while a state does, since a step can
  // still lead out of it.
  if (stateShown || number_->value() > number_->scale().range().lower + 1e-9) {
    const bool side = lastDirection_ < 0;
    const auto image = decreaseArrow().image(1, false, tint(side));
    // Only the arrow of the last direction moves, and outwards: the left one by minus nudge_, the
    // right one by plus.
    painter.drawImage(QRectF(plate.x() + 4 - (side ? nudge_ : 0), y, 3, 5), image.image);
  }
  if (stateShown || number_->value() < number_->scale().range().upper - 1e-9) {
    const bool side = lastDirection_ >= 1;
    const auto image = increaseArrow().image(1, false, tint(side));
    painter.drawImage(QRectF(plate.right() - 7 + (side ? nudge_ : 0), y, 3, 5), image.image);
  }
}
