#include "QuillmoorDesign/Containers/FormRow.h"

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorTokens/Localize.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

#include <cmath>

namespace {
QString localized(const std::string& key) { return QString::fromStdString(Quill::localize(key)); }

bool isControl(const QWidget* w) {
  return qobject_cast<const QuillControl*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}
}  // namespace

QuillHairline::QuillHairline(bool vertical, QuillColor color, QWidget* parent)
    : QuillView(parent), vertical_(vertical), color_(color) {
  ax().isElement = false;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (vertical) {
    setFixedWidth(3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void QuillHairline::setColor(QuillColor color) {
  color_ = color;
  update();
}

void QuillHairline::draw(QPainter& p) { DitherPainter::dottedHairline(&p, bounds(), *this, color_, vertical_); }

double gridPadding(double h) { return std::ceil(h / 3 - 1e-9) * 3 - h; }

QuillGroupBox::QuillGroupBox(std::optional<std::string> headingKey, std::vector<QWidget*> rows,
                             std::optional<std::string> footerKey, QWidget* parent)
    : QuillView(parent) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  if (headingKey) {
    heading_ = new QuillLabel(localized(*headingKey), Quill::TextStyle::eyebrow);
    outer_->addWidget(heading_);
    heading_->setContentsMargins(3, 0, 0, 0);
    const double L = Quill::TextStyle::eyebrow.lineHeight.value_or(14);
    outer_->addSpacing(static_cast<int>(std::ceil((L + 9) / 3) * 3 - L));  // heading and gap end on the grid
  }
  plate_ = new QuillPlateView(Quill::Color::plate, 12);
  rowsStack_ = new QVBoxLayout(plate_);
  rowsStack_->setContentsMargins(18, 3, 18, 3);
  rowsStack_->setSpacing(static_cast<int>(rowGap));
  outer_->addWidget(plate_);
  if (footerKey) {
    outer_->addSpacing(6);
    footer_ = new QuillLabel(localized(*footerKey), Quill::TextStyle::secondary, std::nullopt,
                             Quill::TextAlignment::natural, true);
    auto* footerBox = new QHBoxLayout;
    footerBox->setContentsMargins(3, 0, 3, 0);
    footerBox->addWidget(footer_);
    outer_->addLayout(footerBox);
  }
  setRows(std::move(rows));
}

std::vector<QWidget*> QuillGroupBox::rows() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < rowsStack_->count(); ++i)
    if (auto* w = rowsStack_->itemAt(i)->widget()) out.push_back(w);
  return out;
}

void QuillGroupBox::setRows(std::vector<QWidget*> rows) {
  for (QWidget* old : this->rows()) {
    rowsStack_->removeWidget(old);
    // Rows passed again are kept; the others go with the box that owned them
    // (later: the call may come from one of them).
    if (std::find(rows.begin(), rows.end(), old) == rows.end()) {
      old->hide();
      old->deleteLater();
    }
  }
  for (QWidget* row : rows) rowsStack_->addWidget(row);
  setNeedsLayout();
}

void QuillGroupBox::layout() {
  // The box's height is the stack's rounded up to the grid.
  QMargins m = outer_->contentsMargins();
  const double h = outer_->sizeHint().height() - m.bottom();
  const double pad = gridPadding(h);
  if (std::abs(pad - gridPad_) > 0.01) {
    gridPad_ = pad;
    outer_->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(pad)));
  }
}

QuillFormRow::QuillFormRow(const QString& title, std::optional<QString> detail, QWidget* control, QWidget* parent, int)
    : QuillView(parent), control_(control) {
  titleLabel_ = new QuillLabel(title, Quill::TextStyle::body, std::nullopt, Quill::TextAlignment::natural, true);
  const double L = Quill::TextStyle::body.lineHeight.value_or(18);
  const int pad = static_cast<int>((36 - L) / 2);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, pad, 0, pad);
  row->setSpacing(12);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(titleLabel_);
  if (detail) {
    detailLabel_ = new QuillLabel(*detail, Quill::TextStyle::secondary, std::nullopt, Quill::TextAlignment::natural, true);
    text->addWidget(detailLabel_);
  }
  text->addStretch(1);
  row->addLayout(text, 1);
  if (control) {
    // Centred on the title's first line.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(std::max(0, static_cast<int>(L / 2 - control->sizeHint().height() / 2.0)));
    column->addWidget(control, 0, Qt::AlignRight | Qt::AlignTop);
    column->addStretch(1);
    row->addLayout(column, 0);
    controls_.clear();
    for (QWidget* c : controlsIn(control)) {
      controls_.emplace_back(c);
      c->installEventFilter(this);
    }
    if (auto* q = qobject_cast<QuillView*>(control)) q->ax().label = title;
  }
  setMinimumHeight(36);
  ax().isElement = false;
  refreshEnabledAppearance();
}

QuillFormRow::QuillFormRow(const std::string& titleKey, std::optional<std::string> detailKey, QWidget* control,
                           QWidget* parent)
    : QuillFormRow(localized(titleKey), detailKey ? std::optional<QString>(localized(*detailKey)) : std::nullopt,
                   control, parent, 0) {}

QuillFormRow* QuillFormRow::verbatim(const QString& title, std::optional<QString> detail, QWidget* control) {
  return new QuillFormRow(title, std::move(detail), control, nullptr, 0);
}

std::vector<QWidget*> QuillFormRow::controlsIn(QWidget* view) {
  if (!view) return {};
  if (isControl(view)) return {view};
  std::vector<QWidget*> out;
  for (auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto more = controlsIn(child);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

bool QuillFormRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange) refreshEnabledAppearance();
  return QuillView::eventFilter(watched, event);
}

void QuillFormRow::refreshEnabledAppearance() {
  bool anyEnabled = false;
  bool any = false;
  for (const auto& c : controls_) {
    if (!c) continue;
    any = true;
    // The control's own flag: a disabled row must not count against itself.
    anyEnabled = anyEnabled || !c->testAttribute(Qt::WA_Disabled);
  }
  const bool disabled = any && !anyEnabled;
  if (disabled == appearsDisabled_) return;
  appearsDisabled_ = disabled;
  const std::optional<QuillColor> color = disabled ? std::optional<QuillColor>(Quill::Color::textMute) : std::nullopt;
  titleLabel_->setColor(color);
  if (detailLabel_) detailLabel_->setColor(color);
}
