#pragma once

// The base of the design system's self-drawn views: a QWidget that speaks in
// the notions the drawing code is written in, converted to Qt in this one
// place.
//
// - Coordinates: a flipped view has its origin at the top left (y down, as
//   Qt); an unflipped one at the bottom left (y up). draw() always receives a
//   painter already set up for the view's own coordinates.
// - Window coordinates have their origin at the bottom left of the window's
//   content; the cell grids of the dither painters are anchored to them.
// - intrinsicContentSize() feeds Qt's size hint; setNeedsLayout() asks for a
//   layout() pass, which also runs after every resize and before drawing.
// - Tracking areas deliver mouseEntered/Exited/Moved; resetCursorRects()
//   fills the cursor rectangles, which decide the cursor under the pointer.
// - Every display-option change calls accessibilityOptionsDidChange().
// - An optional layer (wantsLayer) carries opacity, a mask and sublayers with
//   contents images, drawn over draw()'s output at their on-screen values.

#include "QuillmoorDesign/Layers/QuillLayer.h"
#include "QuillmoorDesign/Views/QuillAX.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QCursor>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QuillView;

namespace QuillCursorRects {
// Observation hook: every cursor rectangle the design system adds is first
// reported here (nothing in the application sets it).
extern std::function<void(QWidget* view, const QRectF& rect, Qt::CursorShape cursor)> record;
}  // namespace QuillCursorRects

namespace QuillActivations {
// Observation hook: every control reports here when a click or a key made it
// act (its action sent, a value flipped, an editor or menu opened), so an
// end-to-end check can tell a click that reached a control from one that was
// swallowed. Nothing in the application sets it but the UI probe.
extern std::function<void(QWidget* control)> record;
inline void report(QWidget* control) {
  if (record) record(control);
}
}  // namespace QuillActivations

class QuillView : public QWidget {
  Q_OBJECT

 public:
  explicit QuillView(QWidget* parent = nullptr);
  ~QuillView() override;

  // --- Coordinates ---
  virtual bool isFlipped() const { return false; }
  QRectF bounds() const { return QRectF(0, 0, width(), height()); }
  // The view's own coordinates to Qt's (top-left origin) and back.
  QPointF toQt(QPointF p) const;
  QRectF toQt(const QRectF& r) const;
  QPointF fromQt(QPointF p) const;
  QRectF fromQt(const QRectF& r) const;
  // Window coordinates: origin at the bottom left of the top-level widget.
  QPointF convertToWindow(QPointF p) const;
  QPointF convertFromWindow(QPointF p) const;
  QRectF convertToWindow(const QRectF& r) const;
  // Where the view's point (0, 0) lies in window coordinates.
  QPointF windowOrigin() const { return convertToWindow(QPointF(0, 0)); }
  // The bounds clipped by every ancestor, in the view's coordinates.
  QRectF visibleRect() const;
  // The top-level window is shown (and not minimised).
  bool isWindowVisible() const;
  // The window the view is in: none for a view without a superview that is
  // not itself shown as a window.
  QWidget* hostWindow() const;

  // --- Size and layout ---
  // Width or height below 0 means "no intrinsic size" on that axis.
  virtual QSizeF intrinsicContentSize() const { return QSizeF(-1, -1); }
  void invalidateIntrinsicContentSize() { updateGeometry(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutSubtreeIfNeeded();
  void setNeedsDisplay() { update(); }
  // Places the frame in the superview, given in the superview's own
  // coordinates (flipped or not).
  void setFrame(const QRectF& frameInSuperview);
  QRectF frameInSuperview() const;

  // --- Hover and cursors ---
  struct TrackingArea {
    int id = 0;
    bool mouseMoved = false;
  };
  int addTrackingArea(bool mouseMoved = false);
  void removeTrackingArea(int id);
  const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }
  bool hasTrackingArea(int id) const;

  struct CursorRect {
    QRectF rect;  // view coordinates
    Qt::CursorShape cursor;
  };
  void invalidateCursorRects();
  // Rebuilt on demand after an invalidation.
  const std::vector<CursorRect>& cursorRects();
  // The cursor shown at a point (view coordinates); arrow outside every rect.
  Qt::CursorShape cursorAt(QPointF p);
  void addCursorRect(const QRectF& rect, Qt::CursorShape cursor);
  // Pointing hand / I-beam over a rect (the bounds when none), limited to
  // the visible rect; nothing when disabled or empty.
  void addClickableCursorRect(std::optional<QRectF> rect, bool enabled);
  void addTextCursorRect(std::optional<QRectF> rect, bool enabled);

  // --- Accessibility ---
  QuillAX::Element& ax() { return ax_; }
  const QuillAX::Element& ax() const { return ax_; }
  void bridgeAccessibility() { QuillAX::bridge(this, ax_); }

  // --- Layer ---
  void setWantsLayer(bool wants);
  const std::shared_ptr<QuillLayer>& layer() const { return layer_; }
  // Whether the layer's opacity fades the child widgets too: while it is
  // below 1 the view and its subtree are drawn through one opacity effect
  // (a card of labels and controls fading as a whole). Off by default: the
  // opacity then covers draw() and the sublayers only.
  void setLayerFadesSubviews(bool fades);
  bool layerFadesSubviews() const { return fadesSubviews_; }
  // Redraws every frame while the layer tree animates.
  void animationsDidStart();
  // Renders the view as it is on screen now (layers included) into an image.
  QImage renderImage(double scale = 1.0);

  // Synthesised events for tests and for owners that forward them.
  void sendMouseEntered() { mouseEntered(); }
  void sendMouseExited() { mouseExited(); }

 signals:
  void windowDidResignKey();

 protected:
  // Subclasses draw here, in their own coordinates.
  virtual void draw(QPainter&) {}
  virtual void layout() {}
  virtual void accessibilityOptionsDidChange();
  virtual void resetCursorRects() {}
  virtual void updateTrackingAreas() {}
  virtual void viewDidMoveToWindow() {}
  virtual void mouseEntered() {}
  virtual void mouseExited() {}
  virtual void mouseMovedTo(QPointF) {}
  // Mouse and keys in the view's own coordinates. A view that does not
  // answer a press passes it on to its superview, as the responder chain
  // does: a label inside a row leaves the click to the row.
  virtual void mouseDownAt(QPointF, Qt::KeyboardModifiers) { passesPress_ = true; }
  virtual void mouseDraggedTo(QPointF, Qt::KeyboardModifiers) {}
  virtual void mouseUpAt(QPointF, Qt::KeyboardModifiers) {}

  // For a view a part of which lets clicks through (a shadow, a band that
  // only shows): sends the press to whatever lies beneath the point in the
  // window with this view out of the way, and the drags and the release
  // that follow to the same view, so the click below is whole.
  void passMouseBelow(QMouseEvent* event);

  // Calls viewDidMoveToWindow() when the window changed since last seen
  // (runs on reparenting, on show, and once after construction).
  void checkWindow();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintLayer(QPainter& painter, const QuillLayer& layer);
  static void paintDecoration(QPainter& painter, const QuillLayer& layer, const QRectF& rect);
  void updateCursor(QPointF viewPoint);
  void syncSubviewOpacity();

  QuillObservation a11y_;
  std::unique_ptr<QuillTicker> redraw_;
  QuillAX::Element ax_;
  std::shared_ptr<QuillLayer> layer_;
  bool fadesSubviews_ = false;
  QImage composite_;
  qint64 maskKey_ = 0;
  QImage maskConverted_;
  std::vector<TrackingArea> trackingAreas_;
  int nextTrackingID_ = 1;
  std::vector<CursorRect> cursorRects_;
  bool cursorRectsValid_ = false;
  bool needsLayout_ = false;
  QSize laidOutSize_;
  bool layoutPosted_ = false;
  bool inside_ = false;
  bool passesPress_ = false;
  QPointer<QWidget> passedTo_;
  QPointer<QWidget> lastWindow_;
  bool sawWindow_ = false;
};
