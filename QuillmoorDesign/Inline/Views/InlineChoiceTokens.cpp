/*
 * Draws and operates the tokens for a two-word choice and for a picker with a menu. Pointer,
 * keyboard and accessibility input all end in flip() for the choice and open() for the picker, and
 * both ignore a view that is leaving. flip() writes to the model directly, whereas open() hands a
 * completion to the owner's choose function and the title changes when that completion runs. Each
 * view shares ownership of its model and reads text and state from it when drawing.
 */
#include "QuillmoorDesign/Inline/Views/InlineChoiceTokens.h"

#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <QKeyEvent>

#include <cmath>

namespace C = Quill::Color;

namespace {
const PixelGlyph& chevron() {
  static const PixelGlyph glyph({"lllll", ".lll.", "..l.."});
  return glyph;
}
}  // namespace

// --- Choice ---

InlineChoiceTokenView::InlineChoiceTokenView(std::shared_ptr<InlineChoice> choice) : choice_(std::move(choice)) {
  setShownText(text());
  setDisplayWidth(targetWidth());
  updateAccessibility();
  bridgeAccessibility();
}

QString InlineChoiceTokenView::text() const { return QString::fromStdString(choice_->text()); }

void InlineChoiceTokenView::updateAccessibility() {
  ax().role = QuillAX::Role::button;
  ax().label = QString::fromStdString(choice_->accessibilityLabel());
  ax().value = text();
  // The stored closure may outlive the view, so it holds a QPointer, which turns null when the
  // view is destroyed.
  QPointer<InlineChoiceTokenView> self(this);
  ax().press = [self] { return self && self->accessibilityPerformPress(); };
}

void InlineChoiceTokenView::flip(double settle) {
  if (isLeaving()) return;
  beginHold();
  // To the second word rolls upwards, back to the first downwards.
  setRollDirection(choice_->index() != 0 ? -1 : 1);
  // select() runs onChange and the observers before it returns. The roll direction has to be set
  // before this, while index() still gives the old word.
  choice_->select(1 - choice_->index(), true);
  dismissSentenceCoach();
  releaseHold(settle);
}

// The index has already changed when the roll runs, so the start is the other word. At height 20,
// rolling to word 1 moves the square from 6 to 12 and puts it at 9 halfway. At rest both ends are
// equal and the progress drops out.
double InlineChoiceTokenView::litSquareY() const {
  const double h = height();
  const double to = choice_->index();
  const double from = rollingOut() ? 1 - choice_->index() : choice_->index();
  return std::round(h / 2 - 4 + (from + rollProgress() * (to - from)) * 6);
}

// Reports true even when flip() ignored the call because the view is leaving.
bool InlineChoiceTokenView::accessibilityPerformPress() {
  flip(0.7);
  return true;
}
// With two words, up and down are the same move.
bool InlineChoiceTokenView::accessibilityPerformIncrement() { return accessibilityPerformPress(); }
bool InlineChoiceTokenView::accessibilityPerformDecrement() { return accessibilityPerformPress(); }

void InlineChoiceTokenView::pressAt(QPointF point, Qt::KeyboardModifiers modifiers) {
  if (isLeaving()) return;
  // A press taken by the menu never sets the token active, so its release does not flip.
  if (popUpMenuForControlClick(modifiers, point)) return;
  setActive(true);
}

void InlineChoiceTokenView::releaseAt(QPointF point) {
  if (!isActive()) return;
  // Cleared before the bounds test, so dragging off the token and letting go cancels the press
  // without leaving it lit.
  setActive(false);
  if (!bounds().contains(point)) return;
  QuillActivations::report(this);
  flip(0.3);
}

void InlineChoiceTokenView::keyPressEvent(QKeyEvent* event) {
  if (isLeaving()) return QuillView::keyPressEvent(event);
  // A held key acts once; held arrows go on stepping.
  if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
  // Removal keys get their chance before the token's own keys.
  if (handleRemovalKey(event)) return;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      flip(0.7);
      return;
    default:
      QuillView::keyPressEvent(event);
  }
}

void InlineChoiceTokenView::draw(QPainter& painter) {
  const bool keyboardFocus = focusFromKeyboard() && isFocused();
  drawPlate(painter, false);
  drawText(painter, isActive() ? C::textOnAccent : (keyboardFocus ? C::light : C::text), textRect());
  const double x = plateRect().right() - 9;
  const double h = height();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor dots = (isActive() ? C::light : C::textMute).toQColor();
  painter.fillRect(QRectF(x, h / 2 - 4, 2, 2), dots);
  painter.fillRect(QRectF(x, h / 2 + 2, 2, 2), dots);
  // Painted last, over the two dim dots. With an even height it covers one of them exactly at
  // rest.
  painter.fillRect(QRectF(x, litSquareY(), 2, 2), (isActive() ? C::ice : C::light).toQColor());
}

// --- Picker ---

InlinePickerTokenView::InlinePickerTokenView(std::shared_ptr<InlinePicker> picker) : picker_(std::move(picker)) {
  setShownText(text());
  setDisplayWidth(targetWidth());
  updateAccessibility();
  bridgeAccessibility();
}

QString InlinePickerTokenView::text() const { return QString::fromStdString(picker_->text()); }

void InlinePickerTokenView::updateAccessibility() {
  ax().role = QuillAX::Role::popUpButton;
  ax().label = QString::fromStdString(picker_->accessibilityLabel());
  ax().value = text();
  QPointer<InlinePickerTokenView> self(this);
  ax().press = [self] { return self && self->accessibilityPerformPress(); };
}

void InlinePickerTokenView::open() {
  if (isLeaving()) return;
  dismissSentenceCoach();
  // Set before choose() is called, because the owner may run the completion at once and that
  // clears it again.
  setActive(true);
  if (!picker_->choose) {
    setActive(false);
    return;
  }
  QPointer<InlinePickerTokenView> self(this);
  std::weak_ptr<InlinePicker> weakPicker = picker_;
  // The menu can outlast both view and picker, so neither is kept alive here; if the view is gone
  // the pick is dropped. A completion without a title empties the picker, so a menu closed without
  // a pick must report the old title to keep it.
  picker_->choose(this, [self, weakPicker](std::optional<std::string> title) {
    if (!self) return;
    self->setActive(false);
    if (auto picker = weakPicker.lock()) picker->setTitle(std::move(title));
  });
}

bool InlinePickerTokenView::accessibilityPerformPress() {
  open();
  return true;
}

// Opens on the press itself, unlike the choice token, which waits for the release.
void InlinePickerTokenView::pressAt(QPointF point, Qt::KeyboardModifiers modifiers) {
  if (isLeaving()) return;
  if (popUpMenuForControlClick(modifiers, point)) return;
  QuillActivations::report(this);
  open();
}

void InlinePickerTokenView::keyPressEvent(QKeyEvent* event) {
  if (isLeaving()) return QuillView::keyPressEvent(event);
  // A held key acts once; held arrows go on stepping.
  if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
  if (handleRemovalKey(event)) return;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Down opens the menu; the other arrow keys go to the base class.
    case Qt::Key_Down:
    case Qt::Key_Space:
      open();
      return;
    default:
      QuillView::keyPressEvent(event);
  }
}

void InlinePickerTokenView::draw(QPainter& painter) {
  const bool titled = picker_->title().has_value();
  const bool keyboardFocus = focusFromKeyboard() && isFocused();
  drawPlate(painter, isOutlined());
  // The first match wins: active, then keyboard focus, then missing title. A focused empty picker
  // is therefore light, not dim.
  const QuillColor color = isActive()          ? C::textOnAccent
                           : keyboardFocus     ? C::light
                           : !titled           ? C::textDim
                                               : C::text;
  drawText(painter, color, textRect());
  if (!picker_->showsChevron) return;
  const QuillColor tint = isActive() ? C::ice : (titled ? C::light : C::textFine);
  const auto image = chevron().image(1, false, tint);
  // The 0.5 puts the three-pixel-high glyph on whole pixels for even heights: at 20, 8.5 becomes
  // 9.
  painter.drawImage(QRectF(plateRect().right() - 12, (height() - 3) / 2.0 + 0.5, 5, 3), image.image);
}
