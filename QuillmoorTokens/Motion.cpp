#include "QuillmoorTokens/Motion.h"

#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>
#include <cmath>

namespace Quill::Metric {

double snap(double value) { return std::round(value / 3.0) * 3.0; }

double snapUp(double value) { return std::ceil(value / 3.0 - 1e-12) * 3.0; }

QRectF snap(const QRectF& rect) {
  return QRectF(snap(rect.x()), snap(rect.y()), snap(rect.width()), snap(rect.height()));
}

}  // namespace Quill::Metric

namespace Quill::Motion {

KeyframeAnimation stepped(const std::string& keyPath, double from, double to, const Step& step) {
  KeyframeAnimation a;
  a.keyPath = keyPath;
  a.duration = step.duration;
  const int n = std::max(step.steps, 1);
  for (int i = 0; i <= n; ++i) {
    a.values.push_back(i == n ? to : from + (to - from) * i / n);
    a.keyTimes.push_back(static_cast<double>(i) / n);
  }
  return a;
}

}  // namespace Quill::Motion

SteppedValue::SteppedValue(double initial, Quill::Motion::Step step)
    : value_(initial), target_(initial), step_(step) {}

SteppedValue::~SteppedValue() { timer_.reset(); }

void SteppedValue::snap(double value) {
  timer_.reset();
  value_ = value;
  target_ = value;
}

void SteppedValue::set(double target) {
  target_ = target;
  timer_.reset();
  if (QuillAccessibility::shared().reduceMotion() || value_ == target_) {
    value_ = target_;
    if (onChange) onChange();
    return;
  }
  const int n = std::max(step_.steps, 1);
  increment_ = (target_ - value_) / n;
  remaining_ = n;
  std::weak_ptr<bool> alive = alive_;
  timer_ = Quill::makeRepeatingTimer(step_.duration / n, [this, alive] {
    if (alive.expired()) return;
    takeStep();
  });
  takeStep();
}

void SteppedValue::takeStep() {
  --remaining_;
  value_ = remaining_ <= 0 ? target_ : value_ + increment_;
  const bool finished = remaining_ <= 0;
  // Drop the timer before the callback, which may start a new run.
  if (finished) timer_.reset();
  if (onChange) {
    auto callback = onChange;  // may release or restart this value
    callback();
  }
}
