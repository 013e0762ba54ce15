/*
 * Draws a row of segments with a thumb that slides to the selected one, and offers each segment to
 * accessibility as a radio button. Segment rectangles are worked out afresh from the text widths,
 * and drawing, hit testing, cursor areas and accessibility frames share them. Mouse, arrow keys
 * and accessibility presses go through userSelect(), which calls select() and then action.
 * selectedIndex_ changes at once while thumb_ catches up through ticker_, so other code leaves the
 * thumb alone while the ticker runs.
 */
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"

#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainterPath>

#include <cmath>

namespace C = Quill::Color;

namespace {

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

double textWidth(const Quill::TextStyle& style, const QString& text) {
  Quill::Text::Block b;
  b.runs.push_back(Quill::Text::run(style, text));
  return Quill::Text::measure(b).width();
}

}  // namespace

const QuillColor QuillSegmentedControl::s4 = Quill::Color::hex(0x202329);

QuillSegmentedControl::QuillSegmentedControl(std::vector<Segment> segments, int selectedIndex, QWidget* parent)
    : QuillControl(parent), segments_(std::move(segments)), selectedIndex_(selectedIndex) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ax().isElement = true;
  ax().role = QuillAX::Role::radioGroup;
  rebuildAccessibility();
}

void QuillSegmentedControl::setOnPlate(bool on) {
  onPlate_ = on;
  update();
}

// The sums must match the positions in drawSegment(). A title 40.2 wide gives 41 + 24 = 65, a
// count 5 wide adds its least slot of 7 plus a gap of 6 for 78, and a dot adds 9 for 87. Taking
// off 1e-9 before rounding up keeps a width a hair over 41 from becoming 42.
double QuillSegmentedControl::segmentWidth(int i) const {
  const Segment& s = segments_.at(static_cast<std::size_t>(i));
  double w = std::ceil(textWidth(Quill::TextStyle::bodyEmph, s.title) - 1e-9) + 24;
  if (s.count) w += std::max(std::ceil(textWidth(Quill::TextStyle::chip, *s.count) - 1e-9), 7.0) + 6;
  if (s.pausedDot) w += 9;
  return w;
}

// The track has a margin of 3 on each side, so after a first segment 65 wide the second starts at
// 68. An index past the end throws in segmentWidth().
QRectF QuillSegmentedControl::segmentRect(int i) const {
  double x = 3;
  for (int k = 0; k < i; ++k) x += segmentWidth(k);
  return QRectF(x, 3, segmentWidth(i), 24);
}

// Spans the full height of the track, so the margins above and below a segment still count as part
// of it.
QRectF QuillSegmentedControl::hitStrip(int i) const {
  const QRectF r = segmentRect(i);
  return QRectF(r.x(), 0, r.width(), 30);
}

QSizeF QuillSegmentedControl::intrinsicContentSize() const {
  double w = 6;
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) w += segmentWidth(i);
  return QSizeF(w, height);
}

// Does not check the range; select() and setSegments() do so before calling. The cursor areas
// leave out the selected segment, so they change with it.
void QuillSegmentedControl::setSelectedIndex(int index) {
  selectedIndex_ = index;
  invalidateCursorRects();
}

void QuillSegmentedControl::rebuildAccessibility() {
  ++rebuilds_;
  radios_.clear();
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
    const Segment& s = segments_[static_cast<std::size_t>(i)];
    QString label = s.title;
    // The label joins the parts with commas: title "Inbox" and count "3" read as "Inbox, 3".
    if (s.count) label += ", " + *s.count;
    if (s.accessibilityDetail) label += ", " + *s.accessibilityDetail;
    radios_.push_back({i, label, i == selectedIndex_});
  }
  // The radios as the element's children, read fresh each time.
  ax().children.clear();
  QPointer<QuillSegmentedControl> self(this);
  for (std::size_t i = 0; i < radios_.size(); ++i)
    ax().children.push_back([self, i] {
      // The closure holds a position and not an element, so one kept after the list shrinks
      // answers an empty element.
      if (!self) return QuillAX::Element{};
      const auto all = self->radios();
      return i < all.size() ? all[i] : QuillAX::Element{};
    });
}

std::vector<QuillAX::Element> QuillSegmentedControl::radios() const {
  std::vector<QuillAX::Element> out;
  for (const Radio& r : radios_) {
    QuillAX::Element e;
    e.isElement = true;
    e.role = QuillAX::Role::radioButton;
    e.label = r.label;
    e.value = r.selected ? 1.0 : 0.0;
    e.enabled = isEnabled();
    // The closures can outlive both this call and the control, hence the guarded pointers.
    QPointer<const QuillSegmentedControl> self(this);
    const int index = r.index;
    // A segment that no longer exists answers the zero rect.
    e.screenFrame = [self, index] {
      if (!self || index >= static_cast<int>(self->segments_.size())) return QRectF();
      return QRectF(self->mapToGlobal(self->segmentRect(index).topLeft().toPoint()), self->segmentRect(index).size());
    };
    QPointer<QuillSegmentedControl> mutableSelf(const_cast<QuillSegmentedControl*>(this));
    e.press = [mutableSelf, index] {
      if (mutableSelf) mutableSelf->userSelect(index);
      return true;
    };
    out.push_back(std::move(e));
  }
  return out;
}

// A selection past the new end moves to the last segment without calling action: with index 4 and
// three segments left it becomes 2. An empty list gives 0.
void QuillSegmentedControl::setSegments(std::vector<Segment> segments) {
  // Compared before the move below replaces the old list.
  const bool changed = segments != segments_;
  segments_ = std::move(segments);
  const int count = static_cast<int>(segments_.size());
  // Clamp first, so the rebuilt radios carry the selection that holds now.
  if (selectedIndex_ >= count) setSelectedIndex(count > 0 ? count - 1 : 0);
  if (hoverIndex_ && *hoverIndex_ >= count) hoverIndex_.reset();
  if (changed) {
    rebuildAccessibility();
    invalidateIntrinsicContentSize();
    update();
  }
  // A running slide reads its target on each tick, so it finds the new place by itself.
  if (!ticker_.isRunning()) putThumbAtRest();
  invalidateCursorRects();
}

void QuillSegmentedControl::putThumbAtRest() {
  // segmentRect() would throw on an empty list.
  thumb_ = segments_.empty() ? QRectF() : segmentRect(selectedIndex_);
}

void QuillSegmentedControl::layout() {
  if (!ticker_.isRunning()) putThumbAtRest();
}

// Ignores an index out of range and does not call action, which is left to userSelect().
void QuillSegmentedControl::select(int index, bool animated) {
  if (index < 0 || index >= static_cast<int>(segments_.size())) return;
  setSelectedIndex(index);
  // Updating the flags in place spares a rebuild, since the accessibility children read radios_
  // when asked.
  for (Radio& r : radios_) r.selected = r.index == index;
  // A selection made during a slide goes on from where the thumb is now. A thumb not yet placed
  // starts at its target, so it does not fly in from the corner.
  const QRectF start = thumb_.isNull() || thumb_ == QRectF() ? segmentRect(index) : thumb_;
  const bool visible = isWindowVisible() || animatesOffscreen;
  if (animated && visible && !QuillAccessibility::shared().reduceMotion()) {
    QPointer<QuillSegmentedControl> self(this);
    const double settling = QuillSpring::settle.settlingDuration();
    ticker_.run([self, start, settling](double elapsed) {
      if (!self) return false;
      const QRectF target = self->segments_.empty() ? QRectF() : self->segmentRect(self->selectedIndex_);
      // Once the settling time is over the thumb is set exactly on the target, leaving no
      // remainder of the spring.
      if (elapsed >= settling) {
        self->thumb_ = target;
        self->update();
        return false;
      }
      const double p = QuillSpring::settle.value(elapsed);
      // Position and width move together: from x 3 to x 68, p = 0.5 gives 35.5. The top and height
      // come straight from the target.
      self->thumb_ = QRectF(start.x() + p * (target.x() - start.x()), target.y(),
                            start.width() + p * (target.width() - start.width()), target.height());
      self->update();
      return true;
    });
  } else {
    // Stopped first, or a later tick would move the thumb off its resting place.
    ticker_.stop();
    putThumbAtRest();
    update();
  }
}

void QuillSegmentedControl::userSelect(int index) {
  // Choosing the current segment again does nothing, so action runs only on a change.
  if (!isEnabled() || index == selectedIndex_ || index < 0 || index >= static_cast<int>(segments_.size())) return;
  select(index, true);
  QuillActivations::report(this);
  if (action) action();
  QuillAX::post(QuillAX::Notification::valueChanged, this);
}

std::optional<int> QuillSegmentedControl::segmentAt(QPointF p) const {
  // QRectF counts its edges as inside, so a point on the border of two segments goes to the left
  // one.
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i)
    if (hitStrip(i).contains(p)) return i;
  return std::nullopt;
}

void QuillSegmentedControl::setHoverIndex(std::optional<int> index) {
  if (index == hoverIndex_) return;
  hoverIndex_ = index;
  update();
}

void QuillSegmentedControl::resetHover() { setHoverIndex(std::nullopt); }
void QuillSegmentedControl::hoverChanged(bool inside) {
  if (!inside) setHoverIndex(std::nullopt);
}
void QuillSegmentedControl::mouseMovedTo(QPointF p) { setHoverIndex(segmentAt(p)); }

void QuillSegmentedControl::mouseDownAt(QPointF p, Qt::KeyboardModifiers) {
  if (auto i = segmentAt(p)) userSelect(*i);
}

void QuillSegmentedControl::keyPressEvent(QKeyEvent* event) {
  // At either end the index falls out of range and userSelect() drops it, so the selection does
  // not wrap around.
  if (event->key() == Qt::Key_Left) return userSelect(selectedIndex_ - 1);
  if (event->key() == Qt::Key_Right) return userSelect(selectedIndex_ + 1);
  QuillView::keyPressEvent(event);
}

void QuillSegmentedControl::resetCursorRects() {
  if (!isEnabled()) return;
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i)
    if (i != selectedIndex_) addClickableCursorRect(hitStrip(i), true);
}

void QuillSegmentedControl::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF track(0, 0, intrinsicContentSize().width(), height);
  QPainterPath t;
  t.addRoundedRect(track, 9, 9);
  p.fillPath(t, (onPlate_ ? C::s2 : C::s1).toQColor());
  if (QuillAccessibility::shared().increaseContrast()) {
    QPainterPath o;
    o.addRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    p.strokePath(o, QPen(C::strokeHC.toQColor(), 1));
  }
  const int count = static_cast<int>(segments_.size());
  // Painted before the thumb, so a thumb sliding past covers the hover fill.
  if (hoverIndex_ && *hoverIndex_ < count && *hoverIndex_ != selectedIndex_ && isEnabled()) {
    QPainterPath h;
    h.addRoundedRect(segmentRect(*hoverIndex_), 6, 6);
    p.fillPath(h, (onPlate_ ? C::s3 : C::s2).toQColor());
  }
  if (count > 0) {
    QPainterPath th;
    th.addRoundedRect(thumb_, 6, 6);
    p.fillPath(th, (onPlate_ ? s4 : C::s3).toQColor());
  }
  for (int i = 0; i < count; ++i) drawSegment(p, i);
}

// With the title 40.2 wide, text starts at 12 and x becomes 53. The count slot covers 59 to 66 and
// the dot 70 to 75, which leaves 12 of the 87 as right padding.
void QuillSegmentedControl::drawSegment(QPainter& p, int i) {
  const Segment& s = segments_[static_cast<std::size_t>(i)];
  const QRectF R = segmentRect(i);
  const bool selected = i == selectedIndex_;
  const QuillColor titleColor = !isEnabled() ? C::textFine : (selected ? C::text : C::textDim);
  Quill::Text::Block title;
  title.runs.push_back(Quill::Text::run(Quill::TextStyle::bodyEmph, s.title, titleColor));
  title.lineHeight = 18;
  const double tw = textWidth(Quill::TextStyle::bodyEmph, s.title);
  Quill::Text::draw(p, title, QRectF(R.left() + 12, R.top() + 6, tw + 2, 18));
  double x = R.left() + 12 + std::ceil(tw - 1e-9);
  if (s.count) {
    const double cw = textWidth(Quill::TextStyle::chip, *s.count);
    const QFontMetricsF m(Quill::TextStyle::chip.font());
    const double ch = m.height();
    // A narrow count is centred in a slot of at least 7, so the segment keeps its width as one
    // slim digit replaces another.
    const double slot = std::max(std::ceil(cw - 1e-9), 7.0);
    const double start = x + 6;
    p.setFont(Quill::TextStyle::chip.font());
    p.setPen((selected ? C::ice : C::textFine).toQColor());
    // drawText() takes the baseline, so the ascent is added to the top of the centred line.
    p.drawText(QPointF(start + (slot - cw) / 2, R.top() + roundAway((24 - ch) / 2) + m.ascent()), *s.count);
    x = start + slot;
  }
  if (s.pausedDot) {
    QPainterPath dot;
    dot.addRoundedRect(QRectF(x + 4, R.center().y() - 2.5, 5, 5), 1.5, 1.5);
    p.fillPath(dot, C::paused.toQColor());
  }
}

QPainterPath QuillSegmentedControl::focusRingMask() const {
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), intrinsicContentSize()).adjusted(1, 1, -1, -1), 9, 9);
  return path;
}
