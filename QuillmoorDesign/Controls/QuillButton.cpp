/*
 * Lays out, paints and animates a push button on top of QuillControl, which supplies press
 * tracking and the click itself. Setters store state, then ask for a new layout or a repaint;
 * look() turns style, hover value and contrast setting into colours, and draw() paints them from
 * one rectangle. Sizes come from the same title and glyph widths that draw() uses, so the
 * measuring and painting sums must stay in step. Two helpers live outside the button: the edge
 * current is a sibling widget that placeCurrent() keeps beneath it, and the key equivalent is an
 * event filter on the window.
 */
#include "QuillmoorDesign/Controls/QuillButton.h"

#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/Localize.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainterPath>

#include <cmath>

namespace C = Quill::Color;

namespace {
// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
}  // namespace

QuillButton::QuillButton(const std::string& title, Style style, Size size, std::function<void()> act, QWidget* parent)
    : QuillControl(parent), style_(style), size_(size), title_(QString::fromStdString(Quill::localize(title))) {
  action = std::move(act);
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setSizePolicy(policy);
  ax().isElement = true;
  ax().role = QuillAX::Role::button;
  ax().label = title_;
  bridgeAccessibility();
  // The hover callback holds a guarded pointer, so a step that arrives after the button is gone
  // does nothing.
  QPointer<QuillButton> self(this);
  hover_.onChange = [self] {
    if (self) self->update();
  };
}

QuillButton::~QuillButton() {
  // The current is a child of the button's parent, not of the button, so Qt would not delete it
  // along with the button. If the parent has already deleted it, the QPointer is null.
  if (current_) delete current_.data();
}

// The factories return a button without a parent; the caller has to give it one or delete it.
QuillButton* QuillButton::primary(const std::string& title, Size size, bool isDefault, std::function<void()> a) {
  auto* b = new QuillButton(title, Style::primary, size, std::move(a));
  if (isDefault) b->setKeyEquivalent(Qt::Key_Return);
  return b;
}
QuillButton* QuillButton::quiet(const std::string& title, Size size, std::function<void()> a) {
  return new QuillButton(title, Style::quiet, size, std::move(a));
}
QuillButton* QuillButton::outline(const std::string& title, Size size, std::function<void()> a) {
  return new QuillButton(title, Style::outline, size, std::move(a));
}
QuillButton* QuillButton::link(const std::string& title, std::function<void()> a) {
  return new QuillButton(title, Style::link, Size::regular, std::move(a));
}

void QuillButton::setTitle(const QString& title) {
  title_ = title;
  ax().label = title_;
  bridgeAccessibility();
  invalidateIntrinsicContentSize();
  update();
}

void QuillButton::setLeadingGlyph(std::optional<PixelGlyph> glyph) {
  leadingGlyph_ = std::move(glyph);
  invalidateIntrinsicContentSize();
  update();
}
void QuillButton::setTrailingGlyph(std::optional<PixelGlyph> glyph) {
  trailingGlyph_ = std::move(glyph);
  invalidateIntrinsicContentSize();
  update();
}
void QuillButton::setShowsFloor(bool on) {
  showsFloor_ = on;
  update();
}
void QuillButton::setMinimumWidth(std::optional<double> width) {
  minimumWidth_ = width;
  invalidateIntrinsicContentSize();
}
void QuillButton::setHorizontalPadding(std::optional<double> padding) {
  horizontalPadding_ = padding;
  invalidateIntrinsicContentSize();
  update();
}

const Quill::TextStyle& QuillButton::textStyle() const {
  // A link uses the body style whatever its size.
  if (style_ == Style::link) return Quill::TextStyle::body;
  return size_ == Size::regular ? Quill::TextStyle::button : Quill::TextStyle::buttonLarge;
}

double QuillButton::titleWidth() const {
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(textStyle(), title_));
  // The tiny subtraction keeps floating-point noise from adding a whole unit: 42.0000000001 stays
  // 42, while 42.1 becomes 43.
  return std::ceil(Quill::Text::measure(block).width() - 1e-9);
}

QSizeF QuillButton::intrinsicContentSize() const {
  double w = titleWidth();
  const double c = glyphCell();
  // Links skip the padding, the minimum width and the rounding to the grid.
  if (style_ != Style::link) w += 2 * horizontalPadding_.value_or(size_ == Size::regular ? 15 : 24);
  if (trailingGlyph_) w += trailingGlyph_->width() * c + 9;
  if (leadingGlyph_) w += leadingGlyph_->width() * c + 6;
  if (style_ != Style::link) {
    w = std::max(w, minimumWidth_.value_or(size_ == Size::regular ? 60 : 120));
    // Rounds up to the 3-pt grid. A regular button with a 41-wide title and no glyphs needs 41 +
    // 30 = 71 and becomes 72; with a 20-wide title it needs 50 and is raised to the minimum of 60.
    w = std::ceil(w / 3 - 1e-9) * 3;
  }
  const double h = style_ == Style::link ? 18 : (size_ == Size::regular ? 30 : 42);
  return QSizeF(w, h);
}

QuillColor QuillButton::mixColor(const QuillColor& a, const QuillColor& b, double t) {
  // Both ends return the input colour untouched, with no conversion, so a button at rest shows its
  // exact token. In between, a first colour that has no sRGB form is returned unmixed.
  if (t <= 0) return a;
  if (t >= 1) return b;
  const auto sa = a.sRGB();
  if (!sa) return a;
  return sa->blend(b.sRGB().value_or(b), t);
}

QuillButton::Look QuillButton::look() const {
  const bool hc = QuillAccessibility::shared().increaseContrast();
  const double h = hover_.value();
  Look l;
  switch (style_) {
    case Style::primary:
      l.plate = mixColor(C::blue, C::blueHover, h);
      l.floor = showsFloor_ && !hc;
      l.title = C::textOnAccent;
      break;
    case Style::quiet: {
      // The enclosing plate is looked up on each call, so a button moved onto or off a plate gets
      // the right contrast at its next paint.
      const QuillPlateView* plate = QuillPlateView::enclosing(this);
      const bool onPlate = plate && plate->fill() == C::plate;
      const QuillColor base = onPlate ? C::s3 : C::s2;
      const QuillColor hoverColor = onPlate ? mixColor(C::s3, C::textMute, 0.25) : C::s3;
      l.plate = mixColor(base, hoverColor, h);
      if (hc) {
        l.outline = C::strokeHC;
        l.outlineWidth = 1;
      }
      l.floor = showsFloor_ && !hc;
      l.title = C::text;
      break;
    }
    case Style::outline:
      // At rest the plate stays unset and draw() fills nothing; hover fades it in through alpha.
      // Neither this style nor link sets the floor flag, which stays false.
      if (h > 0) l.plate = C::s2.withAlpha(h);
      l.outline = hc ? C::strokeHC : C::s3;
      l.outlineWidth = 2;
      l.title = C::text;
      break;
    case Style::link:
      l.title = mixColor(C::light, C::text, h);
      break;
  }
  return l;
}

double QuillButton::lineHeight() const {
  const QFontMetricsF m(textStyle().font());
  return m.ascent() + m.descent();
}

// The floor and the title both take their vertical position from here, so a change moves them
// together.
double QuillButton::textTop(const QRectF& r) const { return roundAway(r.center().y() - lineHeight() / 2); }

QRectF QuillButton::drawingRect() const {
  QRectF r = bounds();
  // Everything draw() paints is placed from this rectangle, so a press shifts plate, glyphs and
  // title as one.
  if (isHighlighted()) r.translate(0, 1);  // towards the bottom edge
  return r;
}

std::optional<QRectF> QuillButton::floorRect(const QRectF& r) const {
  const double H0 = 3.0 * DitherMask::buttonFloor().height;
  double H = H0;
  QRectF text(r.left(), textTop(r), r.width(), lineHeight());
  if (text.intersects(r)) {
    // Keeps 3 units clear below the text, then cuts the remaining gap down to whole 3-unit rows,
    // at most the mask's own height. With a 30-high rect and a 16-high line the text spans 7 to
    // 23, the margin ends at 26, and the gap of 4 leaves one row of 3. A 20-high line leaves a gap
    // of 2, so there is no floor.
    text.adjust(0, -3, 0, 3);
    const double g = std::max(r.bottom() - text.bottom(), 0.0);
    H = std::min(std::floor(g / 3) * 3, H0);
  }
  if (H < 3) return std::nullopt;
  return QRectF(r.left(), r.bottom() - H, r.width(), H);
}

// Repeats the horizontal layout of draw(), so the two must change together. Regular size, 120
// wide, title 40, trailing glyph 6 cells wide: the content is 40 + 9 + 9 = 58, starts at 31, and
// the glyph goes at 31 + 40 + 9 = 80. Past half hover it moves 2 further right.
double QuillButton::trailingGlyphX(const QRectF& r) const {
  const double c = glyphCell(), tw = titleWidth();
  double W = tw;
  if (trailingGlyph_) W += trailingGlyph_->width() * c + 9;
  if (leadingGlyph_) W += leadingGlyph_->width() * c + 6;
  double x0 = style_ == Style::link ? 0 : roundAway((r.width() - W) / 2);
  if (leadingGlyph_) x0 += leadingGlyph_->width() * c + 6;
  return r.left() + x0 + tw + 9 + (hover_.value() > 0.5 ? 2 : 0);
}

void QuillButton::draw(QPainter& p) {
  const QRectF r = drawingRect();
  const Look l = look();
  p.save();
  // The opacity holds until restore(), so it dims plate, outline, floor, glyphs and title alike.
  if (!isEnabled()) p.setOpacity(0.45);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double radius = cornerRadius();
  QPainterPath plate;
  plate.addRoundedRect(r, radius, radius);
  if (l.plate) p.fillPath(plate, l.plate->toQColor());
  if (l.outline) {
    QPainterPath o;
    // The path is inset by half the pen width and its radius shrinks by the same amount, so the
    // stroke stays inside the plate edge: a 2-wide pen gives inset 1 and radius 9 - 1 = 8, a
    // 1-wide pen 0.5 and 8.5.
    if (style_ == Style::outline) {
      const double sr = size_ == Size::regular ? 8 : 11;
      o.addRoundedRect(r.adjusted(1, 1, -1, -1), sr, sr);
    } else {
      const double sr = size_ == Size::regular ? 8.5 : 11.5;
      o.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), sr, sr);
    }
    p.strokePath(o, QPen(l.outline->toQColor(), l.outlineWidth));
  }
  if (l.floor)
    if (auto f = floorRect(r)) DitherPainter::fill(&p, *f, *this, DitherMask::buttonFloor(), C::deep, 3,
                                                   DitherPainter::RowAnchor::bottom, plate);

  const double c = glyphCell(), tw = titleWidth();
  double W = tw;
  if (trailingGlyph_) W += trailingGlyph_->width() * c + 9;
  if (leadingGlyph_) W += leadingGlyph_->width() * c + 6;
  double x0 = style_ == Style::link ? 0 : roundAway((r.width() - W) / 2);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (leadingGlyph_) {
    const QuillColor tint = style_ == Style::primary ? C::textOnAccent : l.title;
    const auto img = leadingGlyph_->image(c, false, tint, {}, p.device()->devicePixelRatioF());
    const double gh = leadingGlyph_->height() * c, gw = leadingGlyph_->width() * c;
    p.drawImage(QRectF(r.left() + x0, roundAway(r.center().y() - gh / 2), gw, gh), img.image);
    x0 += gw + 6;
  }
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(textStyle(), title_, l.title));
  block.lineHeight = lineHeight();
  Quill::Text::draw(p, block, QRectF(r.left() + x0, textTop(r), tw + 1, lineHeight()));
  if (trailingGlyph_) {
    // Outside the primary style the trailing glyph is drawn with no tint, whereas the leading
    // glyph takes the title colour.
    std::optional<QuillColor> tint;
    if (style_ == Style::primary) tint = C::textOnAccent;
    const auto img = trailingGlyph_->image(c, false, tint, {}, p.device()->devicePixelRatioF());
    const double gh = trailingGlyph_->height() * c, gw = trailingGlyph_->width() * c;
    p.drawImage(QRectF(trailingGlyphX(r), roundAway(r.center().y() - gh / 2), gw, gh), img.image);
  }
  p.restore();
}

void QuillButton::hoverChanged(bool inside) {
  if (inside) {
    // Only entering depends on the enabled state. Leaving is always handled, so a button disabled
    // under the pointer still drops its hover.
    if (!isEnabled()) return;
    hover_.set(1);
    if (current_) current_->setHover(true);
  } else {
    hover_.set(0);
    if (current_) current_->setHover(false);
  }
}

void QuillButton::resetHover() {
  hover_.snap(0);
  if (current_) current_->setHover(false);
  update();
}

void QuillButton::accessibilityOptionsDidChange() {
  // look() reads the contrast setting on each paint, so a repaint is enough to apply it. Under
  // reduced motion the current is stopped but kept, and edgeCurrent_ stays as it was.
  update();
  if (QuillAccessibility::shared().reduceMotion() && current_) current_->stopAndClear();
}

void QuillButton::setEdgeCurrent(bool on) {
  edgeCurrent_ = on;
  if (on && !current_) {
    // Created without a parent; placeCurrent() below puts it into the button's parent.
    current_ = new EdgeCurrentView(30);
    current_->targetRadius = size_ == Size::regular ? 9 : 12;
  } else if (!on && current_) {
    current_->stopAndClear();
    // Deleting clears the QPointer, so the placeCurrent() call that follows returns at once.
    delete current_.data();
  }
  placeCurrent();
}

// Makes the current a sibling below the button, because a child would be clipped to the button's
// bounds. It may run repeatedly and before the button has a parent.
void QuillButton::placeCurrent() {
  if (!current_) return;
  QWidget* super = parentWidget();
  if (!super) {
    current_->setParent(nullptr);
    return;
  }
  if (current_->parentWidget() != super) {
    // setParent() hides a widget, hence the show(). The new parent must also be in place before
    // stackUnder(), which works between siblings only.
    current_->setParent(super);
    current_->show();
  }
  current_->stackUnder(this);
  current_->setTargetSize(QSizeF(width(), height()));
  // Leaves 90 units around the button on each side: a 120 by 30 button at (200, 100) gives a 300
  // by 210 view at (110, 10).
  const QRect f = geometry().adjusted(-90, -90, 90, 90);
  current_->setGeometry(f);
}

void QuillButton::moveEvent(QMoveEvent* event) {
  QuillControl::moveEvent(event);
  // A sibling does not follow the button by itself, so each move and resize places it again.
  placeCurrent();
}

void QuillButton::resizeEvent(QResizeEvent* event) {
  QuillControl::resizeEvent(event);
  placeCurrent();
}

void QuillButton::viewDidMoveToWindow() {
  QuillControl::viewDidMoveToWindow();
  setKeyEquivalent(keyEquivalent_);  // follow the new window
}

bool QuillButton::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) placeCurrent();
  return QuillControl::event(event);
}

void QuillButton::setKeyEquivalent(std::optional<int> key) {
  keyEquivalent_ = key;
  // The old window's filter goes first, so a key set again or a change of window leaves a single
  // filter behind.
  if (keyWindow_) keyWindow_->removeEventFilter(this);
  keyWindow_ = nullptr;
  if (!key) return;
  keyWindow_ = window();
  // A button without a parent is its own window and gets no filter. The filter is installed when
  // viewDidMoveToWindow() calls this again with the stored key.
  if (keyWindow_ && keyWindow_ != this) keyWindow_->installEventFilter(this);
}

bool QuillButton::eventFilter(QObject* watched, QEvent* event) {
  // Key presses get as far as the window when the focused widget leaves them unaccepted, so a
  // field that uses the key keeps it. A disabled or hidden button lets the event pass.
  if (watched == keyWindow_ && event->type() == QEvent::KeyPress && keyEquivalent_ && isEnabled() && isVisibleTo(keyWindow_)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool matches = key->key() == *keyEquivalent_ ||
                         (*keyEquivalent_ == Qt::Key_Return && key->key() == Qt::Key_Enter);
    if (matches && key->modifiers() == Qt::NoModifier) {
      // A held key presses its button once.
      if (!QuillKeyPress::isRepeat(*key)) performClick();
      // Repeats are consumed too, although they do not click.
      return true;
    }
  }
  return QuillControl::eventFilter(watched, event);
}

// Uses bounds() rather than the drawing rect, so the ring stays put while the button is pressed.
QPainterPath QuillButton::focusRingMask() const {
  QPainterPath path;
  if (style_ == Style::link) path.addRoundedRect(bounds().adjusted(1, 1, -1, -1), 4, 4);
  else path.addRoundedRect(bounds().adjusted(1, 1, -1, -1), cornerRadius(), cornerRadius());
  return path;
}
