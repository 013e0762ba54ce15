/*
 * Turns Qt's events into calls of QuillView's overridable methods and flips y for views that are
 * not flipped. A posted event, a resize, a paint or layoutSubtreeIfNeeded() can run layout(), and
 * each clears needsLayout_, so one pass answers all requests made before it. Painting goes from
 * the layer's decoration to draw() to the sublayers, straight onto the widget or, with a mask or
 * partial opacity, through the buffer composite_. Cursor rectangles are cached until a resize, a
 * window change or invalidateCursorRects() drops them.
 */
#include "QuillmoorDesign/Views/QuillView.h"

#include <QGraphicsOpacityEffect>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace QuillCursorRects {
std::function<void(QWidget*, const QRectF&, Qt::CursorShape)> record;
}

namespace QuillActivations {
std::function<void(QWidget*)> record;
}

namespace {
// Types registered at run time, so they cannot clash with Qt's own events or with others
// registered the same way. event() consumes both and does not hand them to QWidget.
const QEvent::Type layoutRequest = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type windowCheck = static_cast<QEvent::Type>(QEvent::registerEventType());
}

QuillView::QuillView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The observer may outlive the view, so it holds a QPointer, which turns null when the view is
  // destroyed.
  QPointer<QuillView> self(this);
  a11y_ = QuillAccessibility::shared().observe([self] {
    if (self) self->accessibilityOptionsDidChange();
  });
  // Subclasses are not built yet: look at the window once they are.
  QCoreApplication::postEvent(this, new QEvent(windowCheck));
}

QuillView::~QuillView() = default;

QPointF QuillView::toQt(QPointF p) const { return isFlipped() ? p : QPointF(p.x(), height() - p.y()); }

QRectF QuillView::toQt(const QRectF& r) const {
  if (isFlipped()) return r;
  // The height is subtracted too, because the rect's origin moves from its bottom edge to its top
  // edge: in a view 50 high, (0, 0, 10, 5) becomes (0, 45, 10, 5).
  return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

QPointF QuillView::fromQt(QPointF p) const { return toQt(p); }  // the flip is its own inverse
QRectF QuillView::fromQt(const QRectF& r) const { return toQt(r); }

QPointF QuillView::convertToWindow(QPointF p) const {
  const QWidget* top = window();
  const QPointF qt = toQt(p);
  // Only the view's whole-pixel origin goes through mapTo(); the point is added afterwards, so its
  // fraction is kept.
  const QPointF inTop = top == this ? qt : QPointF(mapTo(top, QPoint(0, 0))) + qt;
  return QPointF(inTop.x(), top->height() - inTop.y());
}

QPointF QuillView::convertFromWindow(QPointF p) const {
  const QWidget* top = window();
  const QPointF inTop(p.x(), top->height() - p.y());
  const QPointF qt = top == this ? inTop : inTop - QPointF(mapTo(top, QPoint(0, 0)));
  return fromQt(qt);
}

QRectF QuillView::convertToWindow(const QRectF& r) const {
  const QPointF a = convertToWindow(r.topLeft()), b = convertToWindow(r.bottomRight());
  // In an unflipped view y already runs upwards, in a flipped one the corners swap their vertical
  // order; normalized() gives a positive height either way.
  return QRectF(a, b).normalized();
}

QRectF QuillView::visibleRect() const {
  QRectF visible(0, 0, width(), height());
  const QWidget* child = this;
  QPointF offset(0, 0);  // this view's origin in the ancestor's Qt coordinates
  for (const QWidget* parent = parentWidget(); parent && !child->isWindow(); parent = parent->parentWidget()) {
    offset += child->pos();
    // The parent's area as seen from this view. For a view at (60, -20) sized 80 × 60 in a 100 ×
    // 100 parent it is (-60, 20, 100, 100), which leaves (0, 20, 40, 40) visible. The offset grows
    // with each ancestor, and the walk ends at the window.
    visible &= QRectF(-offset, QSizeF(parent->width(), parent->height()));
    child = parent;
  }
  if (visible.isEmpty()) return QRectF();
  return fromQt(visible);
}

bool QuillView::isWindowVisible() const {
  const QWidget* top = window();
  return top && top->isVisible() && !top->isMinimized();
}

QWidget* QuillView::hostWindow() const {
  QWidget* top = window();
  if (top == this && !isVisible()) return nullptr;
  return top;
}

void QuillView::animationsDidStart() {
  if (!redraw_) redraw_ = std::make_unique<QuillTicker>();
  QPointer<QuillView> self(this);
  redraw_->run([self](double) {
    if (!self) return false;
    // Opacity and repaint come before the test for a running animation, so the tick that finds it
    // finished still shows the final values.
    self->syncSubviewOpacity();
    self->update();
    return self->layer_ && self->layer_->isAnimating();
  });
}

void QuillView::setLayerFadesSubviews(bool fades) {
  if (fades) setWantsLayer(true);
  fadesSubviews_ = fades;
  syncSubviewOpacity();
}

void QuillView::syncSubviewOpacity() {
  // Without fading or without a layer this is 1, which below takes away an effect left from
  // earlier.
  const double opacity = fadesSubviews_ && layer_ ? std::clamp(layer_->presentationOpacity(), 0.0, 1.0) : 1.0;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (opacity >= 1.0) {
    if (effect) setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
  }
  if (effect->opacity() != opacity) effect->setOpacity(opacity);
}

QSize QuillView::sizeHint() const {
  const QSizeF s = intrinsicContentSize();
  if (s.width() < 0 && s.height() < 0) return QWidget::sizeHint();
  // The tiny subtraction absorbs rounding noise: 20.0000000001 stays 20 instead of growing to 21,
  // while 20.2 still becomes 21. An axis without an intrinsic size gives -1, Qt's sign for no
  // hint.
  return QSize(s.width() < 0 ? -1 : static_cast<int>(std::ceil(s.width() - 1e-9)),
               s.height() < 0 ? -1 : static_cast<int>(std::ceil(s.height() - 1e-9)));
}

QSize QuillView::minimumSizeHint() const {
  const QSizeF s = intrinsicContentSize();
  if (s.width() < 0 && s.height() < 0) return QWidget::minimumSizeHint();
  return sizeHint();
}

void QuillView::setNeedsLayout() {
  needsLayout_ = true;
  // One event is enough for any number of requests. If another pass runs layout() first, the event
  // finds needsLayout_ cleared and does nothing.
  if (layoutPosted_) return;
  layoutPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(layoutRequest));
}

void QuillView::layoutSubtreeIfNeeded() {
  // A hidden widget hears of its resize only when shown: catch up here.
  if (needsLayout_ || size() != laidOutSize_) {
    // Cleared before layout() runs, so a setNeedsLayout() made from inside it is not lost.
    needsLayout_ = false;
    laidOutSize_ = size();
    if (layer_) layer_->frame = bounds();
    layout();
  }
  // Children come after this view's own pass, since layout() may have resized them. The walk
  // follows direct QuillView children.
  for (auto* child : findChildren<QuillView*>(Qt::FindDirectChildrenOnly)) child->layoutSubtreeIfNeeded();
}

void QuillView::setFrame(const QRectF& f) {
  auto* super = qobject_cast<QuillView*>(parentWidget());
  // Under a parent that is not a QuillView the frame is taken as Qt coordinates.
  const QRectF qt = super ? super->toQt(f) : f;
  setGeometry(QRect(static_cast<int>(std::lround(qt.x())), static_cast<int>(std::lround(qt.y())),
                    static_cast<int>(std::lround(qt.width())), static_cast<int>(std::lround(qt.height()))));
}

QRectF QuillView::frameInSuperview() const {
  auto* super = qobject_cast<QuillView*>(parentWidget());
  const QRectF qt(geometry());
  return super ? super->fromQt(qt) : qt;
}

int QuillView::addTrackingArea(bool mouseMoved) {
  const int id = nextTrackingID_++;
  trackingAreas_.push_back({id, mouseMoved});
  // Without mouse tracking Qt sends moves only while a button is held.
  if (mouseMoved) setMouseTracking(true);
  return id;
}

void QuillView::removeTrackingArea(int id) {
  std::erase_if(trackingAreas_, [id](const TrackingArea& a) { return a.id == id; });
}

bool QuillView::hasTrackingArea(int id) const {
  for (const auto& a : trackingAreas_)
    if (a.id == id) return true;
  return false;
}

void QuillView::invalidateCursorRects() {
  cursorRectsValid_ = false;
  cursorRects_.clear();
}

const std::vector<QuillView::CursorRect>& QuillView::cursorRects() {
  if (!cursorRectsValid_) {
    cursorRects_.clear();
    // Marked valid before the refill, so a call to cursorRects() from within resetCursorRects()
    // returns the list so far instead of recursing.
    cursorRectsValid_ = true;
    resetCursorRects();
  }
  return cursorRects_;
}

Qt::CursorShape QuillView::cursorAt(QPointF p) {
  const auto& rects = cursorRects();
  // Searched from the back: where rectangles overlap, the one added last wins.
  for (auto it = rects.rbegin(); it != rects.rend(); ++it)
    if (it->rect.contains(p)) return it->cursor;
  return Qt::ArrowCursor;
}

void QuillView::addCursorRect(const QRectF& rect, Qt::CursorShape cursor) { cursorRects_.push_back({rect, cursor}); }

void QuillView::addClickableCursorRect(std::optional<QRectF> rect, bool enabled) {
  if (!enabled) return;
  // Clipping happens when the rectangle is added, so the cached result holds for the geometry of
  // that moment.
  const QRectF r = rect.value_or(bounds()) & visibleRect();
  if (r.isEmpty()) return;
  if (QuillCursorRects::record) QuillCursorRects::record(this, r, Qt::PointingHandCursor);
  addCursorRect(r, Qt::PointingHandCursor);
}

void QuillView::addTextCursorRect(std::optional<QRectF> rect, bool enabled) {
  if (!enabled) return;
  const QRectF r = rect.value_or(bounds()) & visibleRect();
  if (r.isEmpty()) return;
  if (QuillCursorRects::record) QuillCursorRects::record(this, r, Qt::IBeamCursor);
  addCursorRect(r, Qt::IBeamCursor);
}

void QuillView::setWantsLayer(bool wants) {
  // An existing layer is kept, with its sublayers and animations, when this is asked for again.
  if (wants && !layer_) {
    layer_ = std::make_shared<QuillLayer>();
    layer_->frame = bounds();
  }
  if (!wants) layer_.reset();
}

void QuillView::accessibilityOptionsDidChange() {
  setNeedsDisplay();
  setNeedsLayout();
}

void QuillView::paintDecoration(QPainter& painter, const QuillLayer& layer, const QRectF& f) {
  if (!layer.backgroundColor && layer.borderWidth <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  path.addRoundedRect(f, layer.cornerRadius, layer.cornerRadius);
  if (layer.backgroundColor) painter.fillPath(path, layer.backgroundColor->toQColor());
  if (layer.borderWidth > 0) {
    QPainterPath border;
    // A pen draws half its width on either side of the path, so the path moves in by that half to
    // keep the border inside the frame. A width of 2 with corner radius 8 gives an inset of 1 and
    // a path radius of 7.
    const double inset = layer.borderWidth / 2;
    const double r = std::max(layer.cornerRadius - inset, 0.0);
    border.addRoundedRect(f.adjusted(inset, inset, -inset, -inset), r, r);
    painter.strokePath(border, QPen(layer.borderColor.toQColor(), layer.borderWidth));
  }
  painter.restore();
}

void QuillView::paintLayer(QPainter& painter, const QuillLayer& layer) {
  if (layer.hidden) return;
  // A layer shown at no opacity (a fade at rest, hidden) shows nothing,
  // nor do its sublayers: the painter would still scale and blend every
  // pixel of it.
  const double opacity = painter.opacity() * layer.presentationOpacity();
  if (opacity <= 0) return;
  // Asked for only after the opacity check, so contents made on demand are not made for an
  // invisible layer.
  const QImage contents = layer.presentationContents();
  painter.save();
  painter.setOpacity(opacity);
  const QPointF shift = layer.presentationTranslation();
  // The painter is in Qt's coordinates here, so an upward shift in an unflipped view has to become
  // a negative y.
  if (!shift.isNull()) painter.translate(shift.x(), isFlipped() ? shift.y() : -shift.y());
  // The frame is measured in the view's coordinates at every depth: a parent layer's translation
  // carries over to its sublayers, but its frame origin is not added.
  const QRectF f = toQt(layer.frame);
  paintDecoration(painter, layer, f);
  if (!contents.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, layer.smoothMagnification);
    painter.drawImage(f, contents);
  }
  for (const auto& sub : layer.sublayers) paintLayer(painter, *sub);
  painter.restore();
}

void QuillView::paintEvent(QPaintEvent* event) {
  // Catches a request whose posted event has not arrived yet, so draw() does not see a stale
  // layout.
  if (needsLayout_) {
    needsLayout_ = false;
    layout();
  }
  // Translucency keeps Qt from filling the background, yet a view that fills
  // it counts as opaque, so nothing under it is repainted: it fills it here,
  // or what was drawn there before (a plate that moved on) stays on screen.
  if (autoFillBackground()) {
    // Kept in its own scope, since a widget can have only one active painter at a time and another
    // is opened below.
    QPainter fill(this);
    fill.fillRect(event->rect(), palette().brush(backgroundRole()));
  }
  // With subviews fading, the opacity effect carries the opacity for the subtree.
  const double opacity = layer_ && !fadesSubviews_ ? layer_->presentationOpacity() : 1.0;
  // The buffer makes overlapping parts fade as one picture instead of each blending with what lies
  // beneath, and it confines the mask to this view's own pixels.
  const bool composite = layer_ && (layer_->mask || opacity < 1.0);
  auto drawAll = [&](QPainter& p) {
    if (layer_) paintDecoration(p, *layer_, QRectF(0, 0, width(), height()));
    p.save();
    // The view's own layer may be moved off its frame for a while.
    if (layer_) {
      const QPointF shift = layer_->presentationTranslation();
      if (!shift.isNull()) p.translate(shift.x(), isFlipped() ? shift.y() : -shift.y());
    }
    if (!isFlipped()) {
      // Turns y upwards for draw(): in a view 50 high, y = 5 lands on Qt's 45. Sublayers are
      // painted after the restore, as paintLayer() converts their frames itself.
      p.translate(0, height());
      p.scale(1, -1);
    }
    draw(p);
    p.restore();
    if (layer_) {
      for (const auto& sub : layer_->sublayers) paintLayer(p, *sub);
    }
  };
  QPainter painter(this);
  if (!composite) {
    drawAll(painter);
    return;
  }
  const double dpr = devicePixelRatioF();
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                     std::max(1, static_cast<int>(std::ceil(height() * dpr))));
  // The raster engine's own format keeps masking on its fast paths.
  if (composite_.size() != pixels) composite_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  QImage& buffer = composite_;
  // With the ratio set, drawAll() works in the same logical units as on the widget. The clearing
  // that follows is needed because the buffer is reused from paint to paint.
  buffer.setDevicePixelRatio(dpr);
  buffer.fill(Qt::transparent);
  {
    QPainter p(&buffer);
    drawAll(p);
    if (layer_->mask) {
      const QImage mask = layer_->mask->presentationContents();
      // The conversion is repeated only when the mask's image changes, not on each paint.
      if (mask.cacheKey() != maskKey_) {
        maskKey_ = mask.cacheKey();
        maskConverted_ = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      }
      // Multiplies what is already drawn by the mask's alpha: 255 keeps a pixel, 0 erases it. A
      // mask without an image erases the whole view.
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.setRenderHint(QPainter::SmoothPixmapTransform, layer_->mask->smoothMagnification);
      if (!mask.isNull()) p.drawImage(toQt(layer_->mask->frame), maskConverted_);
      else p.fillRect(QRectF(0, 0, width(), height()), Qt::transparent);
    }
  }
  painter.setOpacity(opacity);
  painter.drawImage(QPointF(0, 0), buffer);
}

QImage QuillView::renderImage(double scale) {
  layoutSubtreeIfNeeded();
  QImage image(QSize(std::max(1, static_cast<int>(std::ceil(width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(height() * scale)))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, so unpainted pixels stay transparent.
  render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void QuillView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layer's frame is updated before layout(), which may place sublayers by it.
  if (layer_) layer_->frame = bounds();
  invalidateCursorRects();
  needsLayout_ = false;
  laidOutSize_ = size();
  layout();
  updateTrackingAreas();
}

void QuillView::checkWindow() {
  QWidget* now = window();
  // sawWindow_ makes the first check report whatever it finds; after that only a different window
  // counts.
  if (sawWindow_ && now == lastWindow_) return;
  sawWindow_ = true;
  lastWindow_ = now;
  invalidateCursorRects();
  viewDidMoveToWindow();
  updateTrackingAreas();
}

bool QuillView::event(QEvent* event) {
  if (event->type() == layoutRequest) {
    // Cleared before layout(), so that a request made during the pass can post a new event.
    layoutPosted_ = false;
    if (needsLayout_) {
      needsLayout_ = false;
      layout();
    }
    return true;
  }
  if (event->type() == windowCheck) {
    checkWindow();
    return true;
  }
  switch (event->type()) {
    case QEvent::ParentChange:
      // Descendants move with this view: they hear of their new window too.
      for (auto* child : findChildren<QuillView*>()) child->checkWindow();
      checkWindow();
      break;
    case QEvent::Show:
      checkWindow();
      break;
    case QEvent::ActivationChange:
      // Qt sends this event for gaining and for losing activation; only the loss is signalled.
      if (!window()->isActiveWindow()) emit windowDidResignKey();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void QuillView::updateCursor(QPointF viewPoint) {
  const Qt::CursorShape shape = cursorAt(viewPoint);
  if (shape == Qt::ArrowCursor) unsetCursor();
  else setCursor(shape);
}

void QuillView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  inside_ = true;
  if (!trackingAreas_.empty()) mouseEntered();
  updateCursor(fromQt(event->position()));
}

void QuillView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  inside_ = false;
  if (!trackingAreas_.empty()) mouseExited();
}

void QuillView::passMouseBelow(QMouseEvent* event) {
  QWidget* top = window();
  if (event->type() == QEvent::MouseButtonPress) {
    const bool wasTransparent = testAttribute(Qt::WA_TransparentForMouseEvents);
    // While set, childAt() skips this view and finds what lies under it; the former setting is put
    // back at once. Where there is no child, the window itself takes the press.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* below = top->childAt(top->mapFromGlobal(event->globalPosition().toPoint()));
    setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent);
    passedTo_ = below ? below : top;
  }
  // Copied first, because releasing the last button clears passedTo_ while that release must still
  // be delivered.
  QPointer<QWidget> target = passedTo_;
  if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton) passedTo_.clear();
  // The target may have been destroyed since the press, and sending to this view itself would come
  // straight back here.
  if (!target || target == this) return;
  QMouseEvent forwarded(event->type(), target->mapFromGlobal(event->globalPosition()), event->scenePosition(),
                        event->globalPosition(), event->button(), event->buttons(), event->modifiers());
  QCoreApplication::sendEvent(target, &forwarded);
}

void QuillView::mouseMoveEvent(QMouseEvent* event) {
  if (passedTo_ && event->buttons() != Qt::NoButton) return passMouseBelow(event);
  const QPointF p = fromQt(event->position());
  if (event->buttons() & Qt::LeftButton) {
    mouseDraggedTo(p, event->modifiers());
  } else {
    for (const auto& a : trackingAreas_)
      if (a.mouseMoved) {
        mouseMovedTo(p);
        // One call per move, however many areas want moves.
        break;
      }
  }
  updateCursor(p);
}

void QuillView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Reset for each press. The base mouseDownAt() sets it, and ignoring the event then makes Qt
  // offer the press to the parent widget; an override that does not call the base keeps the press.
  passesPress_ = false;
  mouseDownAt(fromQt(event->position()), event->modifiers());
  if (passesPress_) event->ignore();
}

void QuillView::mouseReleaseEvent(QMouseEvent* event) {
  if (passedTo_) return passMouseBelow(event);
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  mouseUpAt(fromQt(event->position()), event->modifiers());
}
