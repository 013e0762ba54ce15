#pragma once

#include "QuillmoorTokens/Spring.h"
#include "QuillmoorTokens/Timers.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sizes in points on the 3-point cell grid.
namespace Quill::Metric {

inline constexpr double cell = 3;
inline constexpr double xs = 3;
inline constexpr double s = 6;
inline constexpr double m = 12;
inline constexpr double l = 18;
inline constexpr double xl = 24;
inline constexpr double xxl = 36;
inline constexpr double radiusChip = 6;
inline constexpr double radiusControl = 8;
inline constexpr double radiusButton = 9;
inline constexpr double radiusButtonLarge = 12;
inline constexpr double radiusGroup = 12;
inline constexpr double radiusPanel = 15;
inline constexpr double buttonHeight = 30;
inline constexpr double buttonLargeHeight = 42;
inline constexpr double rowMinHeight = 36;
inline constexpr double sidebarRowHeight = 30;
inline constexpr double hairline = 3;  // one cell, not one pixel
inline constexpr double hairlineHC = 1;
inline constexpr double focusWidth = 2;
inline constexpr double focusOffset = 3;
inline constexpr double settingsWindowWidth = 672;
inline constexpr double sidebarWidth = 180;
inline constexpr double paneWidth = 492;
inline constexpr double paneMaxHeight = 560;
inline constexpr double paneTopInset = 24;
inline constexpr double paneSideInset = 24;
inline constexpr double sidebarPlateInset = 9;
inline constexpr double sidebarContentInset = 9;
inline constexpr double sidebarIconGap = 9;
inline constexpr double groupPaddingV = 12;
inline constexpr double groupPaddingH = 18;
inline constexpr double groupHeadingGap = 9;
inline constexpr double groupGap = 24;
inline constexpr double onboardingColumnMax = 420;
inline constexpr double onboardingSideMargin = 24;
inline constexpr double ledeMaxWidth = 384;
inline constexpr double titlebarHeight = 28;

// Nearest multiple of 3, halves away from zero.
double snap(double value);
// Smallest multiple of 3 not below the value.
double snapUp(double value);
// Snaps minimum x, minimum y, width and height each.
QRectF snap(const QRectF& rect);

}  // namespace Quill::Metric

namespace Quill::Motion {

struct Step {
  double duration = 0;  // seconds, the whole change
  int steps = 1;        // visible steps
  bool operator==(const Step&) const = default;
};

inline constexpr Step press{0.12, 2};
inline constexpr Step hover{0.15, 3};
inline constexpr Step edgeFade{0.2, 3};
inline constexpr double revealDuration = 0.45;
inline constexpr double textSwapDuration = 0.62;
inline constexpr double thumbDuration = 0.38;
inline constexpr double dissolveStep = 0.06;
inline constexpr double reducedFade = 0.15;
inline constexpr float fpsCurrent = 30;
inline constexpr float fpsAmbient = 18;
inline constexpr float fpsSwap = 50;
inline constexpr float fpsIdle = 10;
inline const std::vector<int> dissolveLevels{0, 8, 16, 32, 48, 64};

// Timing functions, a new value on each call.
inline QuillCurve revealTiming() { return QuillCurve(0.2, 0.6, 0.2, 1.0); }
inline QuillCurve thumbTiming() { return QuillCurve(0.3, 1.35, 0.5, 1.0); }

// Divides the elapsed time of every ticker-driven animation (at least 0.01).
inline double timeScale = 1.0;

// A discrete keyframe animation of one key path.
struct KeyframeAnimation {
  std::string keyPath;
  std::vector<double> values;
  std::vector<double> keyTimes;
  double duration = 0;
  bool discrete = true;
  bool operator==(const KeyframeAnimation&) const = default;
};

// max(steps, 1) + 1 keyframes from `from` to `to`.
KeyframeAnimation stepped(const std::string& keyPath, double from, double to, const Step& step);

}  // namespace Quill::Motion

// One number animated in visible steps for views that redraw themselves.
class SteppedValue {
 public:
  SteppedValue(double initial, Quill::Motion::Step step);
  ~SteppedValue();
  SteppedValue(const SteppedValue&) = delete;
  SteppedValue& operator=(const SteppedValue&) = delete;

  double value() const { return value_; }
  double target() const { return target_; }
  bool isStepping() const { return timer_ != nullptr; }

  // Jumps without animation and without onChange.
  void snap(double value);
  // Moves in steps, calling onChange on every step (once at once when there is
  // nothing to animate or reduce motion is on).
  void set(double target);

  std::function<void()> onChange;

 private:
  void takeStep();

  double value_;
  double target_;
  std::unique_ptr<Quill::RepeatingTimer> timer_;
  Quill::Motion::Step step_;
  double increment_ = 0;
  int remaining_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
