/*
 * Builds a scrolling column of row views from sections and keeps one item selected by its ID. A
 * single indicator view lies behind the transparent scroll area, so its place has to be worked out
 * again from the row geometry and the scroll offset whenever either changes. Owners select through
 * select(), while clicks, arrows and typed letters go through userSelectRow(). Both paths store
 * selectedID_ first, then refresh the rows and place the indicator, since those two steps look the
 * selection up from it. Focus is tracked twice: focused_ drives the border, and userFocused_
 * decides whether letters are taken.
 */
#include "QuillmoorDesign/Controls/SidebarTabsView.h"

#include "QuillmoorDesign/Controls/QuillKeyPress.h"

#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/Spring.h"
#include "QuillmoorTokens/Timers.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace C = Quill::Color;

// One heading or item. A heading is static text without hover, press or selection colours. An item
// sends clicks and accessibility presses to the owning list by its row index, and fades in its own
// hover plate.
class QuillSidebarTabs::RowView : public QuillView {
 public:
  RowView(QuillSidebarTabs* tabs, int index, const Row& row, QWidget* parent)
      : QuillView(parent), tabs_(tabs), index_(index), heading_(row.heading) {
    if (heading_) {
      label_ = new QuillLabel(row.title, Quill::TextStyle::eyebrow, std::nullopt, Quill::TextAlignment::natural, false,
                              this);
      ax().isElement = true;
      ax().role = QuillAX::Role::staticText;
    } else {
      label_ = new QuillLabel(row.title, Quill::TextStyle::body, C::textDim, Quill::TextAlignment::natural, true, this);
      if (row.item.glyph) glyph_ = new QuillGlyphView(*row.item.glyph, 1, C::textMute, {}, std::nullopt, this);
      addTrackingArea(false);
      QPointer<RowView> self(this);
      // An item row is an element that can be pressed: the pane it names.
      ax().isElement = true;
      ax().press = [self] {
        if (self && self->tabs_) self->tabs_->userSelectRow(self->index_);
        return true;
      };
      hover_.onChange = [self] {
        if (self) self->update();
      };
    }
    ax().label = row.title;
    bridgeAccessibility();
  }

  bool isFlipped() const override { return true; }
  double hoverValue() const { return hover_.value(); }
  int lightStep() const { return lightStep_; }
  bool selected() const { return selected_; }

  // Leaves 12 at each side and the 3 gap below, the same insets as selectedPlateRect, so the hover
  // plate and the indicator cover the same area.
  QRectF plateRect() const { return QRectF(12, 0, width() - 24, height() - 3); }

  void setSelected(bool selected, bool animated) {
    const bool changed = selected != selected_;
    selected_ = selected;
    if (heading_) return;
    label_->setColor(selected ? C::text : C::textDim);
    // Ends a climb still under way; otherwise a row deselected halfway would go on lighting up.
    lightTimer_.reset();
    if (selected && animated) {
      if (QuillAccessibility::shared().reduceMotion()) {
        setLightStep(2);
      } else if (lightStep_ < 2) {
        // The first step shows at once and the timer adds the next after 33 ms, so a row at 0 goes
        // to 1 and then to 2. A row already at 2 stays lit and starts no timer.
        setLightStep(lightStep_ + 1);
        QPointer<RowView> self(this);
        lightTimer_ = Quill::makeRepeatingTimer(0.033, [self] {
          if (!self) return;
          self->setLightStep(std::min(self->lightStep_ + 1, 2));
          if (self->lightStep_ >= 2) self->lightTimer_.reset();
        });
      }
    } else {
      setLightStep(selected ? 2 : 0);
    }
    if (changed) invalidateCursorRects();
    update();
  }

 protected:
  void layout() override {
    if (heading_) {
      label_->setGeometry(24, 18, std::max(width() - 24, 0), 14);
      return;
    }
    // With a glyph the text starts at 24 + 16 + 12 = 52; without one it moves to the glyph's left
    // edge.
    const int left = glyph_ ? 24 + 16 + 12 : 24;
    if (glyph_) glyph_->setGeometry(24, 7, 16, 16);
    const int w = std::max(width() - left - 24, 0);
    label_->setGeometry(left, 6, w, label_->heightForWidth(w));
  }
  void draw(QPainter& p) override {
    // The selected row draws nothing here, since the indicator beneath it already serves as its
    // plate.
    if (heading_ || selected_ || hover_.value() <= 0) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plate;
    plate.addRoundedRect(plateRect(), 9, 9);
    p.fillPath(plate, C::s1.withAlpha(hover_.value()).toQColor());
  }
  void resetCursorRects() override { addClickableCursorRect(plateRect(), !heading_ && !selected_); }
  void mouseEntered() override { hover_.set(1); }
  void mouseExited() override { hover_.set(0); }
  void mouseDownAt(QPointF, Qt::KeyboardModifiers) override {
    if (!tabs_ || heading_) return;
    // Set before the selection, because userSelectRow returns early on the current row and a click
    // there must still give the list its letters.
    tabs_->userFocused_ = true;
    QuillActivations::report(this);
    tabs_->userSelectRow(index_);
  }

 private:
  void setLightStep(int step) {
    // Recorded even when there is no glyph to tint, because the timer in setSelected reads it to
    // know when to stop.
    lightStep_ = step;
    if (!glyph_) return;
    if (step == 0) glyph_->setTint(C::textMute);
    else if (step == 1) glyph_->setTint(C::textDim);
    else glyph_->setTint(std::nullopt);  // the glyph's own colours
  }

  QPointer<QuillSidebarTabs> tabs_;
  int index_;
  bool heading_;
  QuillLabel* label_ = nullptr;
  QuillGlyphView* glyph_ = nullptr;
  SteppedValue hover_{0, Quill::Motion::hover};
  int lightStep_ = 0;
  bool selected_ = false;
  std::unique_ptr<Quill::RepeatingTimer> lightTimer_;
};

QuillSidebarTabs::QuillSidebarTabs(std::vector<QuillSidebarSection> sections, QWidget* parent) : QuillView(parent) {
  setFocusPolicy(Qt::StrongFocus);
  QuillKeyPress::watch();  // tells a Tab the user pressed from focus handed on
  // The indicator lies beneath the transparent list and does not scroll with it.
  indicator_ = new QuillView(this);
  indicator_->setWantsLayer(true);
  indicator_->layer()->backgroundColor = C::s2;
  indicator_->layer()->cornerRadius = 9;
  indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
  indicator_->hide();
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet("background: transparent;");
  scroll_->setFocusPolicy(Qt::NoFocus);
  content_ = new QuillView;
  scroll_->setWidget(content_);
  // The content is not resized with the viewport, so layout() has to give it its size.
  scroll_->setWidgetResizable(false);
  QPointer<QuillSidebarTabs> self(this);
  // The indicator is outside the scrolled content, so each scroll step has to move it by hand.
  // This also ends a slide in progress.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [self] {
    if (self) self->placeIndicator(false);
  });
  // Comes last, because it runs layout() and placeIndicator(), which use the scroll area, content
  // and indicator made above.
  setSections(std::move(sections));
}

QuillSidebarTabs::~QuillSidebarTabs() = default;

void QuillSidebarTabs::setTopInset(double inset) {
  topInset_ = inset;
  setNeedsLayout();
}

// Must agree with the geometry in RowView::layout: a heading is 18 above, 14 of text and 9 below,
// which makes 41.
double QuillSidebarTabs::rowHeight(int row) const {
  const Row& r = rows_.at(static_cast<std::size_t>(row));
  if (r.heading) return 41;
  Quill::Text::Block b;
  b.wraps = true;
  b.lineHeight = Quill::TextStyle::body.lineHeight;
  b.runs.push_back(Quill::Text::run(Quill::TextStyle::body, r.title));
  // 76 is the text inset of a row with a glyph, 52 on the left and 24 on the right. The lower
  // bound of 180 leaves at least 104 for text while the list is still narrow.
  const double w = std::max<double>(width(), 180) - 76;
  const double h = Quill::Text::measure(b, w).height();
  // Adds 6 above and below the text, then rounds up to a multiple of 3 with a minimum of 30. Text
  // 18 high gives a plate of 30 and a row of 33; text 37 high gives 49, rounded to 51, and a row
  // of 54.
  const double plate = std::max(std::ceil((std::ceil(h) + 12) / 3) * 3, 30.0);
  return plate + 3;
}

// Adds up the measured heights of the rows above, without the scroll offset. A row outside the
// list throws from rows_.at.
QRectF QuillSidebarTabs::rowRect(int row) const {
  double y = topInset_;
  for (int i = 0; i < row; ++i) y += rowHeight(i);
  return QRectF(0, y, width(), rowHeight(row));
}

// Each view keeps the index it is given here and uses it for clicks, so a change to the order of
// rows_ needs a rebuild.
void QuillSidebarTabs::rebuild() {
  for (auto& r : rows_) delete r.view;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    rows_[static_cast<std::size_t>(i)].view = new RowView(this, i, rows_[static_cast<std::size_t>(i)], content_);
    rows_[static_cast<std::size_t>(i)].view->show();
  }
  layout();
}

void QuillSidebarTabs::setSections(std::vector<QuillSidebarSection> sections) {
  // Deleted before the list is cleared; the other way round, the pointers would be lost and the
  // old rows would stay in content_.
  for (auto& r : rows_) delete r.view;
  rows_.clear();
  for (const auto& s : sections) {
    if (s.heading) rows_.push_back({true, QString::fromStdString(Quill::localize(*s.heading)), {}, nullptr});
    for (const auto& item : s.items)
      rows_.push_back({false, QString::fromStdString(Quill::localize(item.title)), item, nullptr});
  }
  rebuild();
  // Keeps the current selection if its ID is still among the new items, otherwise takes the first
  // item. Neither case calls onSelect.
  if (selectedID_ && select(*selectedID_, false, false)) return;
  for (int i = 0; i < rowCount(); ++i)
    if (!rows_[static_cast<std::size_t>(i)].heading) {
      selectedID_ = rows_[static_cast<std::size_t>(i)].item.id;
      refreshRows(false);
      placeIndicator(false);
      return;
    }
  // No items at all: the selection is emptied, and placeIndicator hides the plate.
  selectedID_.reset();
  placeIndicator(false);
}

std::optional<int> QuillSidebarTabs::selectedRow() const {
  if (!selectedID_) return std::nullopt;
  // Headings are skipped explicitly because their item is default-made with an empty ID, which
  // could otherwise match.
  for (int i = 0; i < rowCount(); ++i)
    if (!rows_[static_cast<std::size_t>(i)].heading && rows_[static_cast<std::size_t>(i)].item.id == *selectedID_) return i;
  return std::nullopt;
}

// An unknown ID returns false and leaves the selection alone. With notify set, onSelect runs even
// if the ID was already selected, unlike in userSelectRow.
bool QuillSidebarTabs::select(const std::string& id, bool notify, bool animated) {
  std::optional<int> found;
  for (int i = 0; i < rowCount() && !found; ++i)
    if (!rows_[static_cast<std::size_t>(i)].heading && rows_[static_cast<std::size_t>(i)].item.id == id) found = i;
  if (!found) return false;
  const bool changed = !selectedID_ || *selectedID_ != id;
  selectedID_ = id;
  // Asks for the row's centre with half its height as margin, so the whole row comes into view and
  // not just its middle.
  scroll_->ensureVisible(0, static_cast<int>(rowRect(*found).center().y()), 0, static_cast<int>(rowHeight(*found) / 2));
  const bool animate = animated && changed;
  refreshRows(animate);
  placeIndicator(animate);
  if (notify && onSelect) onSelect(id);
  return true;
}

// Ignores indexes out of range, headings and the row already selected, so onSelect hears only of
// real changes.
void QuillSidebarTabs::userSelectRow(int row) {
  if (row < 0 || row >= rowCount() || rows_[static_cast<std::size_t>(row)].heading) return;
  const std::string& id = rows_[static_cast<std::size_t>(row)].item.id;
  if (selectedID_ && *selectedID_ == id) return;
  selectedID_ = id;
  refreshRows(true);
  placeIndicator(true);
  if (onSelect) onSelect(id);
}

// Searches from the top, not from the current row, and picks the first title that matches. Without
// a match the selection stays.
void QuillSidebarTabs::typeSelect(const QString& prefix) {
  for (int i = 0; i < rowCount(); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (!r.heading && r.title.startsWith(prefix, Qt::CaseInsensitive)) return userSelectRow(i);
  }
}

void QuillSidebarTabs::typeKey(const QString& text) {
  const double now = Quill::mediaTime();
  // The pause is counted from the last key, not the first: keys at 0, 0.9 and 1.8 s form one
  // prefix, while a next key at 3 s starts a new one.
  if (typed_.isEmpty() || now - typedAt_ > typeSelectPause) typed_.clear();
  typed_ += text;
  typedAt_ = now;
  typeSelect(typed_);
}

void QuillSidebarTabs::keyPressEvent(QKeyEvent* event) {
  const auto current = selectedRow();
  auto step = [&](int direction) {
    // Steps over headings and does not wrap. With nothing selected, Down starts at row 0, while Up
    // starts at -2 and finds nothing. The arrow keys are not passed on, even at either end.
    for (int i = current.value_or(-1) + direction; i >= 0 && i < rowCount(); i += direction)
      if (!rows_[static_cast<std::size_t>(i)].heading) return userSelectRow(i);
  };
  if (event->key() == Qt::Key_Down) return step(1);
  if (event->key() == Qt::Key_Up) return step(-1);
  // Letters choose a pane only once the user has put focus here (a click,
  // Tab): focus the window gave the list at opening leaves them to the window.
  if (userFocused_ && !event->text().isEmpty() && event->text().at(0).isPrint()) return typeKey(event->text());
  QuillView::keyPressEvent(event);
}

std::optional<QRectF> QuillSidebarTabs::selectedPlateRect() const {
  const auto row = selectedRow();
  if (!row) return std::nullopt;
  const QRectF r = rowRect(*row);
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  // Turns content coordinates into this view's. A row at y = 86 that is 33 high, scrolled by 20,
  // gives a plate at y = 66 that is 30 high.
  const double offset = scroll_->verticalScrollBar()->value();
  return QRectF(r.x() + 12, r.y() - offset, r.width() - 24, r.height() - 3);
}

QRectF QuillSidebarTabs::indicatorFrame() const { return QRectF(indicator_->geometry()); }
double QuillSidebarTabs::indicatorOpacity() const { return indicator_->layer()->presentationOpacity(); }

void QuillSidebarTabs::placeIndicator(bool animated) {
  const auto plate = selectedPlateRect();
  if (!plate) {
    indicator_->hide();
    return;
  }
  indicator_->show();
  styleIndicator();
  const QRectF old = indicatorFrame();
  auto put = [this](const QRectF& f) { indicator_->setGeometry(f.toRect()); };
  // Jumps when there is nothing sensible to slide from: no animation wanted, no earlier size, or
  // no window.
  if (!animated || old.width() <= 0 || !hostWindow()) {
    slide_.stop();
    put(*plate);
    return;
  }
  // With reduced motion the plate goes straight to its new place and only fades in there.
  if (QuillAccessibility::shared().reduceMotion()) {
    slide_.stop();
    put(*plate);
    indicator_->layer()->addAnimation(
        std::make_shared<QuillBasicAnimation>("opacity", 0, 1, Quill::Motion::reducedFade, QuillCurve::easeOut()),
        "slide.fade");
    indicator_->animationsDidStart();
    return;
  }
  // From the frame on screen now, so an interrupted slide continues.
  const QuillSpring spring(Layout::springDuration, Layout::springBounce);
  const double settling = spring.settlingDuration();
  QPointer<QuillSidebarTabs> self(this);
  slide_.run([self, old, spring, settling, put](double t) {
    if (!self) return false;
    // Looked up on every frame instead of captured, so the slide follows the row as it is now and
    // ends if the selection goes away.
    const auto target = self->selectedPlateRect();
    if (!target) return false;
    // Ends on the exact target, since the spring's last value need not be quite 1.
    if (t >= settling) {
      put(*target);
      return false;
    }
    const double p = spring.value(t);
    // Position and size move by the same fraction: from y = 86 to 152, p = 0.5 gives 119. A p
    // above 1 carries the plate past its target before it comes back.
    put(QRectF(old.x() + p * (target->x() - old.x()), old.y() + p * (target->y() - old.y()),
               old.width() + p * (target->width() - old.width()), old.height() + p * (target->height() - old.height())));
    return true;
  });
}

std::pair<std::optional<QuillColor>, double> QuillSidebarTabs::indicatorBorder() const {
  // Focus wins over increased contrast, so a focused list shows its focus border in either
  // setting.
  if (focused_) return {C::focus, 2};
  if (QuillAccessibility::shared().increaseContrast()) return {C::strokeHC, 1};
  return {std::nullopt, 0};
}

void QuillSidebarTabs::styleIndicator() {
  const auto [color, width] = indicatorBorder();
  indicator_->layer()->borderWidth = width;
  // Without a border the colour falls back to the plate's own fill, next to a width of 0.
  indicator_->layer()->borderColor = color.value_or(C::s2);
  indicator_->update();
}

// Changes the border only; userFocused_ stays as it was, so this does not turn on letter
// selection.
void QuillSidebarTabs::setFocusedForTesting(bool focused) {
  focused_ = focused;
  styleIndicator();
}

namespace {

// Focus coming back with its window or from a popup keeps how it came first.
bool returnsWithTheWindow(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

void QuillSidebarTabs::focusInEvent(QFocusEvent* event) {
  QuillView::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  // A view that hides hands its focus on as if by Tab: only a Tab the
  // user pressed makes the focus theirs.
  const bool tabbed = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && QuillKeyPress::tabPressInDelivery();
  if (tabbed || reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
    userFocused_ = true;
  else if (!returnsWithTheWindow(reason))
    userFocused_ = false;
  focused_ = true;
  styleIndicator();
}

void QuillSidebarTabs::focusOutEvent(QFocusEvent* event) {
  QuillView::focusOutEvent(event);
  // Kept when focus goes because the window lost activation or a popup opened, so letters work
  // again on return; moving to another widget clears it.
  if (!returnsWithTheWindow(event->reason())) userFocused_ = false;
  focused_ = false;
  styleIndicator();
}

// A closed window takes the user's focus with it: opened again, the focus
// comes back with the window but letters wait until the user puts it here.
void QuillSidebarTabs::hideEvent(QHideEvent* event) {
  QuillView::hideEvent(event);
  // Needed here because focusOutEvent keeps the flag when focus leaves together with the window.
  userFocused_ = false;
}

// Goes through every row, not just the new one, so the row that lost the selection drops its
// bright text and lit glyph.
void QuillSidebarTabs::refreshRows(bool animated) {
  const auto sel = selectedRow();
  for (int i = 0; i < rowCount(); ++i)
    if (auto* v = rows_[static_cast<std::size_t>(i)].view) v->setSelected(sel && *sel == i, animated);
}

int QuillSidebarTabs::lightStep(int row) const { return rows_.at(static_cast<std::size_t>(row)).view->lightStep(); }
double QuillSidebarTabs::hover(int row) const { return rows_.at(static_cast<std::size_t>(row)).view->hoverValue(); }

void QuillSidebarTabs::layout() {
  scroll_->setGeometry(0, 0, width(), height());
  // Item heights depend on the width: every row is measured again.
  double y = topInset_;
  const int w = std::max(scroll_->viewport()->width(), width());
  for (int i = 0; i < rowCount(); ++i) {
    const double h = rowHeight(i);
    if (auto* v = rows_[static_cast<std::size_t>(i)].view) v->setGeometry(0, static_cast<int>(y), w, static_cast<int>(h));
    y += h;
  }
  // Leaves 12 of space below the last row when scrolled to the end.
  content_->resize(w, static_cast<int>(y + 12));
  // Places the plate without animation, so a layout during a slide ends it at the final position.
  placeIndicator(false);
}

void QuillSidebarTabs::accessibilityOptionsDidChange() {
  // Refreshing without animation takes a half-lit glyph straight to its final step, and the border
  // is chosen again for the contrast setting.
  refreshRows(false);
  styleIndicator();
}
