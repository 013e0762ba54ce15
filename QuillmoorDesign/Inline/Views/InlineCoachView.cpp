/*
 * Lays out, animates and paints a tip bubble. The constructor measures the title and the lines
 * once, and the geometry methods and draw() build on those stored sizes, so spacing that appears
 * in both bubbleSize() and draw() has to change in both. Two tickers run side by side: one loops
 * the demonstration through spread_ and flipLit_, the other moves reveal_ and alpha_ while the
 * bubble appears or leaves. A dismissal only calls onDismiss; fading out is a separate call to
 * leave().
 */
#include "QuillmoorDesign/Inline/Views/InlineCoachView.h"

#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/PixelGlyph.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace C = Quill::Color;
using Style = Quill::TextStyle;

namespace {

// Built on first use and then shared by all bubbles. Seven by seven cells at scale 2 fill the
// 14-point square in draw().
const PixelGlyph& tipGlyph() {
  static const PixelGlyph glyph({"..iii..", ".i...i.", "i..l..i", "i..l..i", ".i.l.i.", "..lll..", "..lll.."});
  return glyph;
}
const PixelGlyph& closeGlyph() {
  static const PixelGlyph glyph({"w...w", ".w.w.", "..w..", ".w.w.", "w...w"});
  return glyph;
}
const PixelGlyph& scrubGlyph() {
  static const PixelGlyph glyph({"..b...b..", ".l.....l.", "lllllllll", ".l.....l.", "..b...b.."});
  return glyph;
}

Quill::Text::Block titleBlock(const QString& title) {
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(Style::eyebrow, Style::eyebrow.transform(title), C::ice));
  block.lineHeight = Style::eyebrow.lineHeight;
  return block;
}

// The constructor measures this block and draw() paints it, so a change of style here reaches both
// the stored sizes and the picture.
Quill::Text::Block lineBlock(const QString& text) {
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(Style::secondary, text, C::text));
  block.lineHeight = Style::secondary.lineHeight;
  block.wraps = true;
  return block;
}

}  // namespace

InlineCoachView::InlineCoachView(const QString& title, const std::vector<std::pair<Gesture, QString>>& lines,
                                 const QString& dismissLabel, QWidget* parent)
    : QuillView(parent), title_(title), dismissLabel_(dismissLabel) {
  const QSizeF t = Quill::Text::measure(titleBlock(title));
  titleSize_ = QSizeF(std::ceil(t.width()), std::ceil(t.height()));
  for (const auto& [gesture, text] : lines) {
    // Lines wrap at 320 points. Sizes are rounded up to whole points so that the text is not cut
    // by a fraction and the body keeps whole-point edges.
    const QSizeF s = Quill::Text::measure(lineBlock(text), 320);
    lines_.push_back({gesture, text, std::ceil(std::min(s.width(), 320.0)), std::ceil(std::min(s.height(), 1000.0))});
  }
  // fittingSize() reads titleSize_ and lines_, so it can be asked only after both are filled.
  const QSizeF fit = fittingSize();
  resize(static_cast<int>(std::ceil(fit.width())), static_cast<int>(std::ceil(fit.height())));
  ax().isElement = true;
  ax().role = QuillAX::Role::staticText;
  QString label = title;
  for (const auto& line : lines_) label += QStringLiteral(" ") + line.text;
  ax().label = label;
  // The press callback may outlive the view, so it holds a guarded pointer and just answers true
  // once the view is gone.
  QPointer<InlineCoachView> self(this);
  ax().press = [self] { return self ? self->performDismissAction() : true; };
}

InlineCoachView::~InlineCoachView() = default;

// --- Geometry ---

QSizeF InlineCoachView::bubbleSize() const {
  // Width the header row needs: glyph 14, gap 6, the title, then 16 of space and the 10-point
  // cross.
  const double header = 14 + 6 + std::ceil(titleSize_.width()) + 16 + 10;
  double widest = 0, heights = 0;
  for (const auto& line : lines_) {
    widest = std::max(widest, line.width);
    heights += line.height;
  }
  // The 24 is the column left of the text that holds the demonstration. With a title 80 wide the
  // header needs 126, with a widest line of 200 the lines need 224, so the body becomes 224 + 24 =
  // 248 wide.
  const double linesWidth = lines_.empty() ? 24 : widest + 24;
  const double gaps = lines_.empty() ? 0 : 6.0 * static_cast<double>(lines_.size() - 1);
  // The 32 is the top padding of 12 plus the 20-point header row, the other 12 is the bottom
  // padding. Two lines of 16 give 32 + 6 + 44 = 82.
  return QSizeF(std::ceil(std::max(header, linesWidth) + 24), std::ceil(heights + gaps + 32 + 12));
}

// Adds a 14-point margin on all sides for the shadow and 8 points for the notch. The sum is the
// same for both notch directions, so changing pointsUp needs no resize.
QSizeF InlineCoachView::fittingSize() const { return bubbleSize() + QSizeF(28, 36); }

QRectF InlineCoachView::bodyRect() const { return QRectF(QPointF(14, pointsUp ? 22 : 14), bubbleSize()); }

QPointF InlineCoachView::notchTip() const {
  const QRectF b = bodyRect();
  // Keeps the tip 16 points inside the body, because the notch base reaches 7 points to each side
  // and the corners take 9. The result is rounded to an even point: 41 becomes 42, and 10 is first
  // raised to 30.
  const double x = 2 * std::round(std::min(std::max(notchX, b.left() + 16), b.right() - 16) / 2);
  return QPointF(x, pointsUp ? 14 : b.bottom() + 8);
}

QRectF InlineCoachView::closeArea() const {
  const QRectF b = bodyRect();
  // The square where draw() puts the cross, widened by 5 points on each side to make it easier to
  // hit.
  return QRectF(b.right() - 22, b.top() + 14, 10, 10).adjusted(-5, -5, 5, 5);
}

bool InlineCoachView::hitTest(QPointF pointInSuperview) const {
  if (isHidden() || alpha_ <= 0.01 || !parentWidget()) return false;
  const QPointF p = pointInSuperview - QPointF(pos());
  // The 8 extra points above and below take in the strip of the notch, on either side and over the
  // full width.
  return bodyRect().adjusted(0, -8, 0, 8).contains(p);
}

// --- Animation ---

void InlineCoachView::setSpread(double spread) {
  // Stops the demonstration, which would otherwise overwrite the given spread on its next tick.
  ticker_.stop();
  spread_ = spread;
  update();
}

void InlineCoachView::runDemo(bool animated) {
  if (!animated || QuillAccessibility::shared().reduceMotion()) return;
  static constexpr double pulse[] = {0, 1, 2, 2, 1, 0};
  QPointer<InlineCoachView> self(this);
  ticker_.run([self](double t) {
    if (!self) return false;
    // Six frames a second through a table of six, so one pulse lasts a second: at t = 0.4 the
    // index is 2 and the halves stand 2 points apart.
    self->spread_ = pulse[static_cast<int>(std::floor(6 * t)) % 6];
    self->flipLit_ = static_cast<int>(std::floor(t / 0.8)) % 2;
    self->update();
    return true;
  });
}

void InlineCoachView::appear(bool animated) {
  runDemo(animated);
  if (!animated) {
    reveal_ = 1;
    alpha_ = 1;
    update();
    return;
  }
  reveal_ = 0;
  alpha_ = 0;
  update();
  QPointer<InlineCoachView> self(this);
  revealTicker_.run([self](double t) {
    if (!self) return false;
    // Eases out along a cubic curve: halfway, at 0.09 s, u is 0.5 and reveal_ is already 0.875.
    // The last tick has u = 0, so reveal_ ends at exactly 1.
    const double u = 1 - std::min(t / 0.18, 1.0);
    self->reveal_ = 1 - u * u * u;
    self->alpha_ = self->reveal_;
    self->update();
    return t < 0.18;
  });
}

void InlineCoachView::leave(bool animated, std::function<void()> completion) {
  isLeaving_ = true;
  ticker_.stop();
  if (!animated) {
    revealTicker_.stop();
    reveal_ = 0;
    alpha_ = 0;
    update();
    if (completion) completion();
    return;
  }
  // Starts from the current reveal, so a bubble that leaves while still appearing does not jump to
  // full opacity first.
  const double from = reveal_;
  QPointer<InlineCoachView> self(this);
  revealTicker_.run([self, from, completion](double t) {
    if (!self) return false;
    const double p = std::min(t / 0.14, 1.0);
    self->reveal_ = from * (1 - p * p);
    self->alpha_ = self->reveal_;
    self->update();
    if (p >= 1) {
      // Runs after the last state change, and nothing touches the view afterwards, since the
      // completion may delete it. If the view dies during the fade, the completion is not called.
      if (completion) completion();
      return false;
    }
    return true;
  });
}

bool InlineCoachView::performDismissAction() {
  if (onDismiss) onDismiss();
  return true;
}

// --- Events ---

void InlineCoachView::mousePressEvent(QMouseEvent* event) {
  // The shadow margin is not part of the bubble: the click, press and
  // release, belongs to what lies below.
  if (parentWidget() && !hitTest(mapToParent(event->position()))) return passMouseBelow(event);
  QuillView::mousePressEvent(event);
}

void InlineCoachView::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
  QuillActivations::report(this);
  if (onDismiss) onDismiss();
}

void InlineCoachView::mouseMovedTo(QPointF p) {
  const bool over = closeArea().contains(p);
  // Moves that do not cross the edge of the close area cause no repaint.
  if (over == closeHover_) return;
  closeHover_ = over;
  update();
}

void InlineCoachView::mouseExited() {
  if (!closeHover_) return;
  closeHover_ = false;
  update();
}

void InlineCoachView::resetCursorRects() { addCursorRect(closeArea(), Qt::PointingHandCursor); }

void InlineCoachView::updateTrackingAreas() {
  // Removes the previous area first, so that repeated calls do not pile up areas; 0 means none has
  // been added yet.
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_ = addTrackingArea(true);
}

void InlineCoachView::wheelEvent(QWheelEvent* event) {
  // scrollTarget turns null when its scroll area is destroyed; the event then takes the normal
  // path.
  if (scrollTarget && scrollTarget->viewport()) {
    // The page under the bubble keeps scrolling.
    QCoreApplication::sendEvent(scrollTarget->viewport(), event);
    return;
  }
  QuillView::wheelEvent(event);
}

// --- Drawing ---

void InlineCoachView::draw(QPainter& painter) {
  painter.save();
  painter.setOpacity(std::clamp(alpha_, 0.0, 1.0));
  const QPointF tip = notchTip();
  if (!QuillAccessibility::shared().reduceMotion()) {
    // Grows from 94% to full size around the notch tip, so the tip keeps pointing at the same
    // spot. With reduced motion only the fade remains.
    const double s = 0.94 + 0.06 * reveal_;
    painter.translate(tip);
    painter.scale(s, s);
    painter.translate(-tip);
  }
  const QRectF b = bodyRect();
  painter.setRenderHint(QPainter::Antialiasing, true);

  QPainterPath shape;
  shape.addRoundedRect(b, 9, 9);
  const double barY[] = {14, 16, 18, 20};
  const double downY[] = {b.bottom() + 6, b.bottom() + 4, b.bottom() + 2, b.bottom()};
  for (int i = 0; i < 4; ++i) {
    // Four bars, 2, 6, 10 and 14 points wide, form the steps from the tip to the body edge.
    const double w = 2 + 4 * i;
    shape.addRect(QRectF(tip.x() - w / 2, pointsUp ? barY[i] : downY[i], w, 2));
  }
  shape.setFillRule(Qt::WindingFill);
  // One soft shadow under body and notch together: black at 0.6 over a
  // 12-point blur, 4 points down, built from widening translucent copies.
  {
    painter.save();
    const int rings = 6;
    for (int i = rings; i >= 1; --i) {
      const double grow = 12.0 * i / rings;
      QPainterPath ring;
      // Ring 6 reaches 6 points past the body and ring 1 only 1, so the overlapping layers darken
      // towards it. With the shift of 4 the lowest edge is 10 points below the body, inside the
      // 14-point margin.
      ring.addRoundedRect(b.adjusted(-grow / 2, -grow / 2 + 4, grow / 2, grow / 2 + 4), 9 + grow / 2, 9 + grow / 2);
      QColor shadow(0, 0, 0);
      shadow.setAlphaF(0.6 / rings);
      painter.fillPath(ring, shadow);
    }
    painter.restore();
  }
  painter.fillPath(shape, C::deep.toQColor());
  if (QuillAccessibility::shared().increaseContrast()) {
    QPainterPath outline;
    outline.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    painter.strokePath(outline, QPen(C::strokeHC.toQColor(), 1));
  }
  // The glyphs and bars below are pixel art on whole points and should keep hard edges.
  painter.setRenderHint(QPainter::Antialiasing, false);

  const double y0 = b.top() + 12;
  painter.drawImage(QRectF(b.left() + 12, y0, 14, 14), tipGlyph().image(2).image);
  Quill::Text::draw(painter, titleBlock(title_),
                    QRectF(b.left() + 12 + 14 + 6, y0 + std::round((14 - titleSize_.height()) / 2),
                           titleSize_.width() + 1, titleSize_.height()));
  QuillColor closeTint = closeHover_ ? C::text : C::ice.withAlpha(0.6);
  painter.drawImage(QRectF(b.right() - 22, b.top() + 14, 10, 10), closeGlyph().image(2, false, closeTint).image);

  double y = y0 + 20;
  for (const auto& line : lines_) {
    const double x = b.left() + 12;
    const double cy = y + 8;
    // Snaps the 10-point demonstration to even points: with y = 54, cy is 62 and top becomes 58.
    const double top = 2 * std::round((cy - 5) / 2);
    if (line.gesture == Gesture::scrub) {
      const auto glyph = scrubGlyph().image(2, false, std::nullopt, {{"b", C::light}, {"l", C::ice}});
      painter.save();
      // Draws the double arrow twice, each copy clipped to its own half and shifted outwards by
      // spread_. The shaft stays joined at x + 9 because each copy still fills its clip up to
      // there. The clip leaves 3 points of room outside, enough for the pulse's 2.
      painter.setClipRect(QRectF(x - 3, top, 12, 10));
      painter.drawImage(QRectF(x - spread_, top, 18, 10), glyph.image);
      painter.restore();
      painter.save();
      painter.setClipRect(QRectF(x + 9, top, 12, 10));
      painter.drawImage(QRectF(x + spread_, top, 18, 10), glyph.image);
      painter.restore();
    } else {
      painter.fillRect(QRectF(x + 6, top, 6, 4), (flipLit_ == 0 ? C::ice : C::night).toQColor());
      painter.fillRect(QRectF(x + 6, top + 6, 6, 4), (flipLit_ == 1 ? C::ice : C::night).toQColor());
    }
    Quill::Text::draw(painter, lineBlock(line.text), QRectF(b.left() + 36, y, line.width + 1, line.height));
    y += line.height + 6;
  }
  painter.restore();
}
