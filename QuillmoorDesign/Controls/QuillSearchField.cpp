/*
 * Builds the search pill from child widgets and keeps them in step with the text. Typing, Escape,
 * clearing, focus changes and the setters all go through refresh(), which decides which
 * accessories show and then calls layout() to place them and give the text field the width that is
 * left. onChange runs after that refresh, so a listener sees the accessories already up to date.
 */
#include "QuillmoorDesign/Controls/QuillSearchField.h"

#include <QKeySequence>

#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorTokens/Localize.h"

#include <QKeyEvent>
#include <QPainterPath>

#include <cmath>

namespace C = Quill::Color;

QuillSearchField::SearchTextField::SearchTextField(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(Quill::Font::sans(13, Quill::Font::Weight::regular));
  QPalette p = palette();
  p.setColor(QPalette::Text, C::text.toQColor());
  // The parent paints the pill, so the field itself must stay see-through.
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::PlaceholderText, C::textFine.toQColor());
  setPalette(p);
  setStyleSheet("background: transparent; border: none;");
}

void QuillSearchField::SearchTextField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (onFocus) onFocus(true);
}

void QuillSearchField::SearchTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (onFocus) onFocus(false);  // editing ended
}

void QuillSearchField::SearchTextField::keyPressEvent(QKeyEvent* event) {
  // Escape stops here only if onCancel answers true; otherwise QLineEdit gets it like any other
  // key.
  if (event->key() == Qt::Key_Escape && onCancel && onCancel()) return;
  QLineEdit::keyPressEvent(event);
}

QuillSearchField::ClearButton::ClearButton(QWidget* parent) : QuillControl(parent) {
  setFocusPolicy(Qt::NoFocus);
  ax().isElement = true;
  ax().role = QuillAX::Role::button;
}

QuillColor QuillSearchField::ClearButton::discColor() const { return hovering_ ? QuillSegmentedControl::s4 : C::s3; }

void QuillSearchField::ClearButton::hoverChanged(bool inside) {
  hovering_ = inside;
  update();
}

// A click on the button clears the text and so hides the button under the pointer. Dropping the
// hover here keeps it from coming back in its hover colour.
void QuillSearchField::ClearButton::hideEvent(QHideEvent* event) {
  QuillControl::hideEvent(event);
  hovering_ = false;
  update();
}

void QuillSearchField::ClearButton::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath disc;
  disc.addEllipse(bounds());
  p.fillPath(disc, discColor().toQColor());
  const auto img = crossGlyph().image(1, false, C::light, {}, p.device()->devicePixelRatioF());
  // The 5 by 5 cross is centred on whole coordinates: at a width of 18, (18 - 5) / 2 is 6.5, which
  // rounds to 7.
  p.drawImage(QRectF(std::round((width() - 5) / 2.0), std::round((height() - 5) / 2.0), 5, 5), img.image);
}

const PixelGlyph& QuillSearchField::magnifierGlyph() {
  static const PixelGlyph glyph({".lll..", "l...l.", "l...l.", ".lll..", "....l.", ".....l"});
  return glyph;
}

const PixelGlyph& QuillSearchField::crossGlyph() {
  static const PixelGlyph glyph({"l...l", ".l.l.", "..l..", ".l.l.", "l...l"});
  return glyph;
}

QString QuillSearchField::shortcutHint() {
  // The platform's own spelling of the find shortcut: the command key on a
  // Mac, Ctrl here.
  return QKeySequence(Qt::ControlModifier | Qt::Key_F).toString(QKeySequence::NativeText);
}

QuillSearchField::QuillSearchField(const QString& placeholder, QWidget* parent) : QuillView(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  field_ = new SearchTextField(this);
  field_->setPlaceholderText(placeholder);
  field_->setAccessibleName(placeholder);
  magnifier_ = new QuillGlyphView(magnifierGlyph(), 2, C::textDim, {}, std::nullopt, this);
  Quill::TextStyle hintStyle = Quill::TextStyle::mono;
  hintStyle.size = 11;
  hint_ = new QuillLabel(shortcutHint(), hintStyle, C::textFine, Quill::TextAlignment::natural, false, this);
  hint_->ax().isElement = false;
  resultLabel_ = new QuillLabel("", Quill::TextStyle::fine, std::nullopt, Quill::TextAlignment::natural, false, this);
  resultLabel_->setColor(C::textFine);
  clearButton_ = new ClearButton(this);
  clearButton_->ax().label = QString::fromStdString(Quill::localize("Clear Search"));
  clearButton_->bridgeAccessibility();
  // The callbacks below are stored in child widgets, so they hold a guarded pointer and do nothing
  // once the search field is gone.
  QPointer<QuillSearchField> self(this);
  clearButton_->action = [self] {
    if (self) self->clear();
  };
  field_->onFocus = [self](bool focused) {
    if (self) self->setFocused(focused);
  };
  // Escape works in two steps: with text it clears the text and keeps the focus, and with an empty
  // field it gives the focus up. Both answer true, so QLineEdit does not see the key.
  field_->onCancel = [self] {
    if (!self) return true;
    if (!self->field_->text().isEmpty()) {
      self->field_->clear();  // textEdited is not sent for this
      self->refresh();
      if (self->onChange) self->onChange("");
    } else {
      self->field_->clearFocus();
    }
    return true;
  };
  connect(field_, &QLineEdit::textEdited, this, [self](const QString& text) {
    if (!self) return;
    self->refresh();
    if (self->onChange) self->onChange(text);
  });
  ax().isElement = false;
  // layout() works from width() and height(), so the size is set before the first refresh.
  resize(size.toSize());
  refresh();
}

QuillHoverTracking& QuillSearchField::hoverTracking() {
  // Made on first use, by whichever of the two tracking callbacks comes first.
  if (!hoverTracking_) {
    QPointer<QuillSearchField> self(this);
    hoverTracking_ = std::make_unique<QuillHoverTracking>(this, false, [self] {
      if (!self) return;
      self->hovering_ = false;
      self->update();
    });
  }
  return *hoverTracking_;
}

void QuillSearchField::setStringValue(const QString& text) {
  // setText() does not send textEdited, so the handler that calls onChange stays quiet.
  field_->setText(text);
  refresh();
}

void QuillSearchField::setResultText(std::optional<QString> text) {
  resultText_ = std::move(text);
  refresh();
}

void QuillSearchField::focus() {
  if (hostWindow()) field_->setFocus(Qt::OtherFocusReason);
}

void QuillSearchField::clear() {
  field_->clear();
  refresh();
  if (onChange) onChange("");
}

// The hint depends on the focus as well as the text, so a focus change needs a refresh and not
// just a repaint.
void QuillSearchField::setFocused(bool focused) {
  isFocused_ = focused;
  update();
  refresh();
}

void QuillSearchField::refresh() {
  const bool hasText = !field_->text().isEmpty();
  const bool clearWasHidden = clearButton_->isHidden();
  clearButton_->setHidden(!hasText);
  // The two flags are equal exactly when the button's visibility flips: it was hidden and there is
  // now text, or it was shown and the text is gone.
  if (clearWasHidden == hasText) invalidateCursorRects();  // the I-beam area changes
  if (hasText) {
    hint_->setHidden(true);
    const bool showResult = resultText_ && !resultText_->isEmpty();
    resultLabel_->setHidden(!showResult);
    if (showResult) resultLabel_->setText(*resultText_);
    // An empty result hides the label but still gets here, replacing the earlier description.
    if (resultText_) field_->setAccessibleDescription(*resultText_);
  } else {
    hint_->setHidden(isFocused_);
    resultLabel_->setHidden(true);
  }
  layout();
}

void QuillSearchField::layout() {
  const double h = height();
  magnifier_->setGeometry(12, static_cast<int>(std::round((h - 12) / 2)), 12, 12);
  // The accessory stack, right to left: hint, clear button, result.
  double right = width() - 9;
  // Hidden accessories take no room. Each shown one ends at right and then moves that edge left by
  // its width plus a gap of 6.
  auto place = [&](QWidget* w, QSizeF s) {
    if (w->isHidden()) return;
    const double wd = std::ceil(s.width());
    w->setGeometry(static_cast<int>(right - wd), static_cast<int>(std::round((h - s.height()) / 2)),
                   static_cast<int>(wd), static_cast<int>(std::ceil(s.height())));
    right -= wd + 6;
  };
  place(hint_, hint_->intrinsicContentSize());
  place(clearButton_, QSizeF(18, 18));
  place(resultLabel_, resultLabel_->intrinsicContentSize());
  const double left = 12 + 12 + 6;
  // The last gap is already taken off right. With text and no result at width 252, right starts at
  // 243, the clear button covers 225 to 243 and right becomes 219, so the field runs from 30 to
  // 219 and is 189 wide. The clamp to 0 below covers a result too wide to leave any room.
  const double fieldRight = right + 6 - 6;  // 6 before the stack
  field_->setGeometry(static_cast<int>(left), static_cast<int>(std::round((h - 20) / 2)),
                      static_cast<int>(std::max(fieldRight - left, 0.0)), 20);
}

void QuillSearchField::resetCursorRects() {
  QRectF r = bounds();
  // The I-beam stops at the clear button, which sets its own cursor. A result label lies left of
  // the button and so stays inside the I-beam area.
  if (!clearButton_->isHidden()) r.setWidth(std::max(clearButton_->x() - r.left(), 0.0));
  addTextCursorRect(r, true);
}

void QuillSearchField::mouseEntered() {
  hovering_ = true;
  update();
}
void QuillSearchField::mouseExited() {
  hovering_ = false;
  update();
}
// A press that reaches the pill itself, such as one on its padding, puts the focus in the text
// field.
void QuillSearchField::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
  focus();
  QuillActivations::report(field_);
}

QuillColor QuillSearchField::pillColor() const { return hovering_ || isFocused_ ? C::s2 : C::s1; }

void QuillSearchField::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath pill;
  pill.addRoundedRect(bounds(), 15, 15);
  p.fillPath(pill, pillColor().toQColor());
  // The focus outline takes the place of the contrast outline. Each is inset by half its pen width
  // so that the stroke stays inside the pill, and the radius shrinks by the same amount: 15 - 1 =
  // 14 for the pen of 2, 15 - 0.5 = 14.5 for the pen of 1.
  if (isFocused_) {
    QPainterPath o;
    o.addRoundedRect(bounds().adjusted(1, 1, -1, -1), 14, 14);
    p.strokePath(o, QPen(C::blue.withAlpha(0.85).toQColor(), 2));
  } else if (QuillAccessibility::shared().increaseContrast()) {
    QPainterPath o;
    o.addRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), 14.5, 14.5);
    p.strokePath(o, QPen(C::strokeHC.toQColor(), 1));
  }
}
