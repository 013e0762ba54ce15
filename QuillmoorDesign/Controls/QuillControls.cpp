/*
 * Builds stock Qt widgets with localised labels and the design's fonts and colours, and connects
 * each to a plain callback. The factories set up content and starting values before connecting, so
 * building a widget does not call its action. Those that take no parent return a widget the caller
 * must place or delete.
 */
#include "QuillmoorDesign/Controls/QuillControls.h"

#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorTokens/Localize.h"

#include <QAbstractButton>

namespace C = Quill::Color;

QuillSlider::QuillSlider(double min, double max, double value, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // QSlider holds integers, so the double range is scaled by stepsPerUnit and rounded to the
  // nearest step.
  setRange(static_cast<int>(std::lround(min * stepsPerUnit)), static_cast<int>(std::lround(max * stepsPerUnit)));
  // Arrow keys move by one whole unit, page keys by four.
  setSingleStep(static_cast<int>(stepsPerUnit));
  setPageStep(static_cast<int>(stepsPerUnit) * 4);
  // Comes after the range, since a slider clamps its value to the range in force.
  setDoubleValue(value);
}

namespace QuillControls {
namespace {

QString localized(const std::string& key) { return QString::fromStdString(Quill::localize(key)); }

QFont bodyFont() { return Quill::TextStyle::body.font(); }

}  // namespace

// Picks the treatment by widget type; null, read-only line edits and other types are left as they
// are.
void tint(QWidget* w) {
  if (!w) return;
  if (auto* s = qobject_cast<QSlider*>(w)) {
    QPalette p = s->palette();
    p.setColor(QPalette::Highlight, C::accent.toQColor());
    s->setPalette(p);
  } else if (auto* t = qobject_cast<QTabBar*>(w)) {
    QPalette p = t->palette();
    p.setColor(QPalette::Highlight, C::accent.toQColor());
    t->setPalette(p);
    t->setFont(bodyFont());
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    c->setFont(bodyFont());
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setFont(bodyFont());
    if (!b->text().isEmpty()) {
      QFont f = bodyFont();
      // Absolute spacing is in pixels: 13 * -0.011 = -0.143 between letters. A button without text
      // keeps the plain body font.
      f.setLetterSpacing(QFont::AbsoluteSpacing, 13 * -0.011);
      b->setFont(f);
      QPalette p = b->palette();
      // The colour is chosen from the enabled state at this moment and set for all palette groups,
      // so a later change of state shows only after another tint().
      const QColor text = (b->isEnabled() ? C::text : C::textMute).toQColor();
      p.setColor(QPalette::ButtonText, text);
      p.setColor(QPalette::WindowText, text);
      b->setPalette(p);
    }
  } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->isReadOnly()) {
    e->setFont(bodyFont());
    QPalette p = e->palette();
    p.setColor(QPalette::Text, C::text.toQColor());
    // Looks at the placeholder present now, which is why textField() sets it before tinting.
    if (!e->placeholderText().isEmpty()) p.setColor(QPalette::PlaceholderText, C::textDim.toQColor());
    e->setPalette(p);
  }
}

QuillSwitch* makeSwitch(std::function<void()> action) {
  auto* s = new QuillSwitch;
  s->action = std::move(action);
  return s;
}

QCheckBox* checkbox(const std::string& key, std::function<void(bool)> action) {
  auto* b = new QCheckBox(localized(key));
  if (action) QObject::connect(b, &QCheckBox::toggled, std::move(action));
  tint(b);
  return b;
}

QRadioButton* radio(const std::string& key, std::function<void(bool)> action) {
  auto* b = new QRadioButton(localized(key));
  // toggled also fires with false when another button of the group takes over, and on changes made
  // from code.
  if (action) QObject::connect(b, &QRadioButton::toggled, std::move(action));
  tint(b);
  return b;
}

QComboBox* popUp(const std::vector<std::string>& keys, std::function<void(int)> action) {
  auto* c = new QComboBox;
  for (const auto& k : keys) c->addItem(localized(k));
  // activated reports the user's choices, even of the item already shown, but not changes made
  // from code.
  if (action) QObject::connect(c, qOverload<int>(&QComboBox::activated), std::move(action));
  tint(c);
  return c;
}

QTabBar* segmented(const std::vector<std::string>& keys, std::function<void(int)> action) {
  auto* t = new QTabBar;
  for (const auto& k : keys) t->addTab(localized(k));
  // Connected after the tabs are added, because the first tab added becomes current and would be
  // reported.
  if (action) QObject::connect(t, &QTabBar::currentChanged, std::move(action));
  tint(t);
  return t;
}

QuillSlider* slider(double min, double max, double value, std::function<void(double)> action) {
  auto* s = new QuillSlider(min, max, value);
  // The slider is also the connection's context, so the captured pointer is not used after the
  // slider is gone.
  if (action) QObject::connect(s, &QSlider::valueChanged, s, [s, action = std::move(action)](int) { action(s->doubleValue()); });
  tint(s);
  return s;
}

QLineEdit* textField(std::optional<std::string> placeholderKey) {
  auto* e = new QLineEdit;
  if (placeholderKey) e->setPlaceholderText(localized(*placeholderKey));
  tint(e);
  return e;
}

QSpinBox* stepper(int min, int max, int value, std::function<void(int)> action) {
  auto* s = new QSpinBox;
  // The range must come first: a new spin box stops at 99, so a value of 150 would be cut even
  // with a max of 200.
  s->setRange(min, max);
  s->setValue(value);
  if (action) QObject::connect(s, qOverload<int>(&QSpinBox::valueChanged), std::move(action));
  return s;
}

}  // namespace QuillControls
