/*
 * Builds settings forms from hairlines, group boxes and form rows. A group box stacks its rows on
 * a plate and pads its own bottom edge until the height is a multiple of 3. Each form row leaves
 * placement to FormRowLayout, which derives the row height from the wrapped text and the control.
 * The row also watches the controls found inside it and mutes its texts when none is enabled.
 */
#include "QuillmoorDesign/Containers/FormRow.h"

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorTokens/Localize.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {
QString localized(const std::string& key) { return QString::fromStdString(Quill::localize(key)); }

// Decides where controlsIn stops descending. This matters for composites: a spin box contains a
// line edit that must not be listed as a separate control.
bool isControl(const QWidget* w) {
  return qobject_cast<const QuillControl*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}
}  // namespace

QuillHairline::QuillHairline(bool vertical, QuillColor color, QWidget* parent)
    : QuillView(parent), vertical_(vertical), color_(color) {
  // Decoration only: it is no accessibility element, and mouse events pass through to what lies
  // beneath.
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

// Returns what is missing to the next multiple of 3: a height of 40 gives 42 - 40 = 2, and 42
// gives 0. The small subtraction keeps rounding noise just above 42 from jumping to 45.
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
    // With a line height of 14, (14 + 9) / 3 rounds up to 8, so heading and gap take 24 and the
    // gap is 10. The gap is thus at least 9, before truncation to whole pixels.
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

// Reads the rows back from the layout, so there is no second list to keep in step with it.
std::vector<QWidget*> QuillGroupBox::rows() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < rowsStack_->count(); ++i)
    if (auto* w = rowsStack_->itemAt(i)->widget()) out.push_back(w);
  return out;
}

// Takes the old rows out before adding the new ones, so passing the same widgets in another order
// simply reorders them.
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
  // Adding a widget to the layout also makes it a child of the plate, which then owns it.
  for (QWidget* row : rows) rowsStack_->addWidget(row);
  setNeedsLayout();
}

void QuillGroupBox::layout() {
  // The box's height is the stack's rounded up to the grid.
  QMargins m = outer_->contentsMargins();
  // The size hint includes the bottom margin set by an earlier pass, so that margin is taken off
  // first. Content of 100 with a margin of 2 hints 102; 102 - 2 = 100 again needs 2, and the
  // result is stable.
  const double h = outer_->sizeHint().height() - m.bottom();
  const double pad = gridPadding(h);
  // Setting margins invalidates the layout, so an unchanged padding must not be set again or each
  // pass could cause another.
  if (std::abs(pad - gridPad_) > 0.01) {
    gridPad_ = pad;
    outer_->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(pad)));
  }
}

namespace {
// The form row's geometry: the text stack starts p below the top; the control
// sits at the right with its centre on the title's first line, whatever its
// height; the row is at least 36 high, p below the stack and 6 below the
// control.
class FormRowLayout : public QLayout {
 public:
  // The detail and the control may be null; the title is required, since the measuring methods use
  // it unchecked.
  FormRowLayout(QWidget* row, QuillLabel* title, QuillLabel* detail, QWidget* control, double lineHeight)
      : QLayout(row), title_(title), detail_(detail), control_(control), lineHeight_(lineHeight) {
    setContentsMargins(0, 0, 0, 0);
    // Held as widget items so the layout owns the geometry of its children.
    items_.push_back(new QWidgetItem(title));
    if (detail) items_.push_back(new QWidgetItem(detail));
    if (control) items_.push_back(new QWidgetItem(control));
  }
  // Deletes the layout items, not the widgets, which belong to the row as their parent.
  ~FormRowLayout() override { qDeleteAll(items_); }

  static constexpr double minHeight = 36;  // Quill.Metric.rowMinHeight
  static constexpr double textGap = 2;
  static constexpr double controlGap = 12;
  static constexpr double controlBottom = 6;

  // For a line height of 18 this is (36 - 18) / 2 = 9, which puts the control's centre at 9 + 9 =
  // 18.
  double pad() const { return (minHeight - lineHeight_) / 2; }
  double controlCentre() const { return pad() + lineHeight_ / 2; }

  // An empty size stands for no control, whether it is null, deleted or hidden; callers test
  // isEmpty. It asks isHidden and not isVisible because children of a window not yet shown are
  // invisible but still need their space.
  QSize controlSize() const {
    if (!control_ || control_->isHidden()) return QSize(0, 0);
    return control_->sizeHint().expandedTo(control_->minimumSizeHint()).expandedTo(control_->minimumSize());
  }
  // A row 300 wide with a control 80 wide leaves 300 - 80 - 12 = 208 for the text. The result
  // stops at 0 when the control takes everything.
  int textWidth(int width) const {
    const QSize c = controlSize();
    return std::max(0, c.isEmpty() ? width : width - c.width() - static_cast<int>(controlGap));
  }
  int labelHeight(QuillLabel* label, int width) const {
    return label->hasHeightForWidth() ? label->heightForWidth(width) : label->sizeHint().height();
  }
  int textHeight(int textWidth) const {
    int h = labelHeight(title_, textWidth);
    if (detail_ && !detail_->isHidden()) h += static_cast<int>(textGap) + labelHeight(detail_, textWidth);
    return h;
  }
  // With one text line of 18, the text needs 18 + 2 * 9 = 36. A control 30 high needs 18 + 15 + 6
  // = 39, so the row becomes 39; up to a height of 24 the control fits the minimum of 36.
  int rowHeight(int width) const {
    double h = std::max(minHeight, textHeight(textWidth(width)) + 2 * pad());
    const QSize c = controlSize();
    if (!c.isEmpty()) h = std::max(h, controlCentre() + c.height() / 2.0 + controlBottom);
    return static_cast<int>(std::ceil(h - 1e-9));
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return rowHeight(width); }
  QSize sizeHint() const override {
    const int w = std::max(title_->sizeHint().width(), detail_ ? detail_->sizeHint().width() : 0);
    const QSize c = controlSize();
    const int width = c.isEmpty() ? w : w + static_cast<int>(controlGap) + c.width();
    return QSize(width, rowHeight(width));
  }
  // The text adds nothing to the minimum width, so a long title does not stop the form from
  // narrowing. Heights above 36 are reported through heightForWidth.
  QSize minimumSize() const override {
    const QSize c = controlSize();
    const int width = c.isEmpty() ? 0 : static_cast<int>(controlGap) + c.width();
    return QSize(width, static_cast<int>(minHeight));
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    const int tw = textWidth(r.width());
    const int p = static_cast<int>(std::lround(pad()));
    const int th = labelHeight(title_, tw);
    title_->setGeometry(r.x(), r.y() + p, tw, th);
    if (detail_) detail_->setGeometry(r.x(), r.y() + p + th + static_cast<int>(textGap), tw, labelHeight(detail_, tw));
    const QSize c = controlSize();
    // QRect::right() is x + width - 1, hence the + 1 to reach the true right edge. A control 30
    // high starts at 18 - 15 = 3 below the row's top.
    if (!c.isEmpty())
      control_->setGeometry(r.right() + 1 - c.width(),
                            r.y() + static_cast<int>(std::lround(controlCentre() - c.height() / 2.0)), c.width(),
                            c.height());
  }

  // An item added here is counted and later deleted by the layout, but setGeometry places just the
  // widgets given to the constructor.
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  // Ownership of the item passes to the caller. An index out of range must give null, because Qt's
  // usual emptying loop takes items until it gets null.
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }

 private:
  QuillLabel* title_;
  QuillLabel* detail_;
  // Becomes null if the control is deleted elsewhere; the text then gets the full width.
  QPointer<QWidget> control_;
  double lineHeight_;
  std::vector<QLayoutItem*> items_;
};
}  // namespace

// The unnamed int is unused and sets this constructor, which takes finished text, apart from the
// public one, which takes localization keys.
QuillFormRow::QuillFormRow(const QString& title, std::optional<QString> detail, QWidget* control, QWidget* parent, int)
    : QuillView(parent), control_(control) {
  titleLabel_ = new QuillLabel(title, Quill::TextStyle::body, std::nullopt, Quill::TextAlignment::natural, true);
  titleLabel_->setParent(this);
  const double L = Quill::TextStyle::body.lineHeight.value_or(18);
  if (detail) {
    detailLabel_ = new QuillLabel(*detail, Quill::TextStyle::secondary, std::nullopt, Quill::TextAlignment::natural, true);
    detailLabel_->setParent(this);
  }
  if (control) {
    control->setParent(this);
    controls_.clear();
    // The controls are collected once, here; one added to the container later is neither watched
    // nor counted.
    for (QWidget* c : controlsIn(control)) {
      controls_.emplace_back(c);
      c->installEventFilter(this);
    }
    // Names the control after the row's title for accessibility, replacing a label it already had.
    // A plain container or Qt widget is left as it is.
    if (auto* q = qobject_cast<QuillView*>(control)) q->ax().label = title;
  }
  // Passing the row to QLayout installs the layout on it, so the row owns it and no pointer is
  // kept.
  new FormRowLayout(this, titleLabel_, detailLabel_, control, L);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumHeight(36);
  ax().isElement = false;
  // A control that was already disabled when passed in sends no event, so the first state is
  // worked out here.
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

// Only observes: the event goes on to the base class and the control still receives its own
// change.
bool QuillFormRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange) refreshEnabledAppearance();
  return QuillView::eventFilter(watched, event);
}

// One enabled control among several keeps the texts at full colour. A row without controls, or
// whose controls have all been deleted, never looks disabled.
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
