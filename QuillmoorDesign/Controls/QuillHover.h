#pragma once

// Hover that survives window changes: keeps one tracking area on its host and
// clears the host's hover state when the host moves to another window or its
// window stops being key (no exit event arrives then).

#include "QuillmoorDesign/Views/QuillView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QuillHoverTracking {
 public:
  QuillHoverTracking(QuillView* view, bool mouseMoved, std::function<void()> reset);
  ~QuillHoverTracking();
  QuillHoverTracking(const QuillHoverTracking&) = delete;
  QuillHoverTracking& operator=(const QuillHoverTracking&) = delete;

  // From the host's updateTrackingAreas().
  void update();
  // From the host's viewDidMoveToWindow().
  void windowChanged();
  std::optional<int> trackingArea() const { return area_; }
  QWidget* observedWindow() const { return window_; }
  bool isSubscribed() const { return filter_ != nullptr; }

 private:
  class ResignKeyFilter;
  QPointer<QuillView> view_;
  bool mouseMoved_;
  std::optional<int> area_;
  QPointer<QWidget> window_;
  std::unique_ptr<ResignKeyFilter> filter_;
  std::function<void()> reset_;
};

// A plain push button that shows the pointing hand while enabled.
class QuillHandButton : public QuillView {
  Q_OBJECT

 public:
  explicit QuillHandButton(QWidget* parent = nullptr);
  void setEnabledState(bool enabled);

 protected:
  void resetCursorRects() override { addClickableCursorRect(std::nullopt, isEnabled()); }
};
