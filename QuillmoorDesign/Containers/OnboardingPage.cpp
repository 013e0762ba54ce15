/*
 * Lays out the pages of a paged flow and draws the pips that track progress through it. A page
 * stacks its views in a column and records the spacer behind each gap, so that a gap can be
 * changed later. The indicator keeps the current and the previous index: setCurrent starts a
 * progress value running from 0 to 1, and pips() blends the two pips' widths from it at paint
 * time. The footer forwards its buttons to the caller's actions and does not move the indicator
 * itself; its owner does that through pageIndicator().
 */
#include "QuillmoorDesign/Containers/OnboardingPage.h"

#include "QuillmoorTokens/Localize.h"

#include <QBoxLayout>

#include <cmath>

QuillOnboardingPage::QuillOnboardingPage(const std::string& titleKey, std::optional<std::string> ledeKey,
                                         QWidget* illustration, QWidget* content, Quill::TextAlignment alignment,
                                         QWidget* parent)
    : QuillView(parent), illustration_(illustration), content_(content) {
  titleLabel_ = new QuillSheenLabel(titleKey, Quill::TextStyle::display, alignment);
  if (ledeKey)
    ledeLabel_ = new QuillLabel(QString::fromStdString(Quill::localize(*ledeKey)), Quill::TextStyle::lede,
                                std::nullopt, alignment, true);
  const bool centred = alignment == Quill::TextAlignment::center;
  const Qt::Alignment align = centred ? Qt::AlignHCenter : Qt::AlignLeft;
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // Each gap is a spacer of its own so that an owner can tune it.
  auto gapAfter = [&](QWidget* view, double spacing) {
    auto* spacer = new QSpacerItem(0, static_cast<int>(std::lround(spacing)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    stack->addSpacerItem(spacer);
    // The gap is filed under the view above it, which is the key that customSpacing and
    // setCustomSpacing look up. The layout owns the spacer; the record merely points to it.
    gaps_.push_back({view, spacer, spacing});
  };
  if (illustration_) {
    stack->addWidget(illustration_, 0, align);
    gapAfter(illustration_, 24);
  }
  stack->addWidget(titleLabel_, 0, align);
  if (ledeLabel_) {
    gapAfter(titleLabel_, 12);
    ledeLabel_->setMaximumWidth(static_cast<int>(Quill::Metric::ledeMaxWidth));
    // A lede longer than one line wraps at the full width, so that its
    // natural height holds every line it is drawn with.
    if (ledeLabel_->intrinsicContentSize().width() > Quill::Metric::ledeMaxWidth) {
      ledeLabel_->setFixedWidth(static_cast<int>(Quill::Metric::ledeMaxWidth));
      ledeLabel_->frameWidthDidChange(Quill::Metric::ledeMaxWidth);
      // The column asks for its height at its own, wider width.
      ledeLabel_->setMinimumHeight(ledeLabel_->heightForWidth(static_cast<int>(Quill::Metric::ledeMaxWidth)));
    }
    stack->addWidget(ledeLabel_, 0, align);
  }
  if (content_) {
    // Without a lede the title is the view above the content, so the same title key then tunes the
    // title-to-content gap instead of the title-to-lede one.
    gapAfter(ledeLabel_ ? static_cast<QWidget*>(ledeLabel_) : static_cast<QWidget*>(titleLabel_), 24);
    stack->addWidget(content_, 0, align);
  }
  setMaximumWidth(static_cast<int>(Quill::Metric::onboardingColumnMax));
}

double QuillOnboardingPage::customSpacing(QWidget* after) const {
  for (const auto& gap : gaps_)
    if (gap.after == after) return gap.value;
  return 0;
}

void QuillOnboardingPage::setCustomSpacing(double spacing, QWidget* after) {
  for (auto& gap : gaps_) {
    if (gap.after != after) continue;
    // The value is kept as asked, while the spacer takes it rounded and not below zero: -4 reads
    // back as -4 but occupies 0 points.
    gap.value = spacing;
    gap.spacer->changeSize(0, static_cast<int>(std::lround(std::max(spacing, 0.0))), QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer does not tell its layout about changeSize, so the layout has to be invalidated by
    // hand. The QWidget:: prefix is needed because QuillView has a layout() of its own that hides
    // the one returning the QLayout.
    if (QWidget::layout()) QWidget::layout()->invalidate();
    updateGeometry();
    return;
  }
}

QuillPageIndicator::QuillPageIndicator(int count, int current, QWidget* parent)
    : QuillView(parent), count_(count), current_(current), previous_(current) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  valueText_ = [](int page, int n) { return QString("Page %1 of %2").arg(page).arg(n); };
  QPointer<QuillPageIndicator> self(this);
  progress_.onChange = [self] {
    if (self) self->update();
  };
  ax().isElement = true;
  ax().role = QuillAX::Role::valueIndicator;
  refreshValue();
}

void QuillPageIndicator::refreshValue() {
  // Pages are counted from 0 inside and from 1 in the spoken text: index 0 of 4 reads "Page 1 of
  // 4" with the default wording.
  ax().value = valueText_ ? valueText_(current_ + 1, count_) : QString();
  setAccessibleDescription(std::get<QString>(ax().value));
}

void QuillPageIndicator::setCount(int count) {
  count_ = count;
  invalidateIntrinsicContentSize();
  update();
  refreshValue();
}

void QuillPageIndicator::setAccessibilityValueText(std::function<QString(int, int)> text) {
  valueText_ = std::move(text);
  refreshValue();
}

void QuillPageIndicator::setCurrent(int index, bool animated) {
  // Out-of-range indexes land on the nearest page: with 4 pages, 9 becomes 3 and -1 becomes 0.
  // Asking for the page already current returns below, so it does not restart a running
  // transition.
  const int target = count_ > 0 ? std::clamp(index, 0, count_ - 1) : 0;
  if (target == current_) return;
  previous_ = current_;
  current_ = target;
  if (animated) {
    // Progress rests at 1, so it must be put back to 0 before it can run again.
    progress_.snap(0);
    progress_.set(1);
  } else {
    // Making both indexes equal tells pips() that no transition is under way.
    previous_ = target;
    progress_.snap(1);
    update();
  }
  refreshValue();
}

QSizeF QuillPageIndicator::intrinsicContentSize() const {
  if (count_ < 1) return QSizeF(0, 0);
  // Pips at rest are 6 wide with gaps of 6, and the current one is 15 wide. Four pips take 3 * 12
  // + 15 = 51.
  return QSizeF((count_ - 1) * 12.0 + 15, 6);
}

std::vector<QuillPageIndicator::Pip> QuillPageIndicator::pips() const {
  std::vector<Pip> out;
  const double p = progress_.value();
  double x = 0;
  for (int i = 0; i < count_; ++i) {
    double e = 0;
    // At rest this case must come first: with both indexes equal and progress at 1, the next one
    // would give the current pip 1 - 1 = 0 and draw it small.
    if (previous_ == current_) e = i == current_ ? 1 : 0;
    else if (i == previous_) e = 1 - p;
    else if (i == current_) e = p;
    // Widths snap to multiples of 3. At progress 1/3 the leaving pip is 12 wide and still light,
    // the entering one 9 and still deep; together they take the same 21 as at rest (15 + 6), so
    // the pips after them stay put.
    const double w = std::round((e * 9 + 6) / 3) * 3;
    out.push_back({x, w, e >= 0.5 ? Quill::Color::light : Quill::Color::deep});
    x += w + 6;
  }
  return out;
}

void QuillPageIndicator::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const Pip& pip : pips()) p.fillRect(QRectF(pip.x, (height() - 6) / 2.0, pip.width, 6), pip.color.toQColor());
}

QuillOnboardingFooter::QuillOnboardingFooter(int pages, const std::string& back, const std::string& continueTitle,
                                             std::function<void()> backAction, std::function<void()> continueAction,
                                             QWidget* parent)
    : QuillView(parent) {
  indicator_ = new QuillPageIndicator(pages, 0);
  back_ = new QuillButton(back, QuillButton::Style::quiet, QuillButton::Size::large, std::move(backAction));
  continue_ = new QuillButton(continueTitle, QuillButton::Style::primary, QuillButton::Size::large,
                              std::move(continueAction));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(indicator_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addWidget(back_);
  buttons->addWidget(continue_);
  row->addLayout(buttons);
  setFixedHeight(42);
  // The keys are bound once the footer is in its window.
  back_->setKeyEquivalent(Qt::Key_Escape);
  continue_->setKeyEquivalent(Qt::Key_Return);
  continue_->setEdgeCurrent(true);
}
