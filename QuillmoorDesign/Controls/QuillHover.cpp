/*
 * Ties hover state to the window that hosts the view. The host forwards its callbacks: update()
 * keeps a tracking area registered, and windowChanged() moves an event filter from the old window
 * to the new one. A window change and a window deactivation both end in the same reset callback.
 */
#include "QuillmoorDesign/Controls/QuillHover.h"

#include <QEvent>

// Returns false so the window still handles the event itself. The guarded pointer lets the
// destructor skip a window already destroyed.
class QuillHoverTracking::ResignKeyFilter : public QObject {
 public:
  ResignKeyFilter(QWidget* window, std::function<void()> onResign) : window_(window), onResign_(std::move(onResign)) {
    window->installEventFilter(this);
  }
  ~ResignKeyFilter() override {
    if (window_) window_->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowDeactivate && onResign_) onResign_();
    return false;
  }

 private:
  QPointer<QWidget> window_;
  std::function<void()> onResign_;
};

QuillHoverTracking::QuillHoverTracking(QuillView* view, bool mouseMoved, std::function<void()> reset)
    : view_(view), mouseMoved_(mouseMoved), reset_(std::move(reset)) {}

QuillHoverTracking::~QuillHoverTracking() = default;

void QuillHoverTracking::update() {
  if (!view_) return;
  // Repeated calls add no second area while the view still knows this one.
  if (area_ && view_->hasTrackingArea(*area_)) return;
  area_ = view_->addTrackingArea(mouseMoved_);
}

void QuillHoverTracking::windowChanged() {
  QWidget* w = view_ ? view_->hostWindow() : nullptr;
  // Without a window filter_ stays empty, so each such call runs reset_ again.
  if (w == window_.data() && filter_) return;
  filter_.reset();
  window_ = w;
  if (reset_) reset_();
  if (w) {
    auto reset = reset_;
    filter_ = std::make_unique<ResignKeyFilter>(w, [reset] {
      if (reset) reset();
    });
  }
}

QuillHandButton::QuillHandButton(QWidget* parent) : QuillView(parent) {
  ax().isElement = true;
  ax().role = QuillAX::Role::button;
}

void QuillHandButton::setEnabledState(bool enabled) {
  setEnabled(enabled);
  invalidateCursorRects();
}
