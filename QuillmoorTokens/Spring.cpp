/*
 * Evaluates spring and Bezier progress as pure functions of time, and drives closures once per
 * frame. A ticker run calls its closure at once with 0, then creates a repeating timer whose fires
 * go through performFrame(). Since the closure may stop, restart or destroy its ticker, a run is
 * tied to a generation number and a weak reference to alive_, and both are checked again after the
 * closure returns.
 */
#include "QuillmoorTokens/Spring.h"

#include "QuillmoorTokens/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double QuillSpring::value(double t) const {
  if (!(t > 0)) return 0;
  if (!(duration > 0)) return 1;
  const double omega = 2 * std::numbers::pi / duration;
  const double zeta = 1 - bounce;
  // Without bounce the damped frequency below would be 0 and the division by omegaD would fail, so
  // this case has its own formula. With bounce 0.2, zeta is 0.8 and omegaD is 0.6 * omega.
  if (zeta >= 1) return 1 - (1 + omega * t) * std::exp(-omega * t);
  const double omegaD = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega * t) *
                 (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
}

double QuillSpring::settlingDuration() const {
  const double limit = 4 * duration;
  if (!(limit > 0)) return std::isnan(limit) ? 0 : limit;
  constexpr double dt = 1.0 / 240.0;
  double inBand = 0;
  // Count samples rather than adding dt to t, so rounding cannot skip the limit.
  for (long i = 0;; ++i) {
    const double t = i * dt;
    if (t >= limit) return limit;
    if (std::fabs(1 - value(t)) < 0.001) {
      inBand += dt;
    } else {
      inBand = 0;
    }
    // 0.05 s is 12 samples at 240 Hz; the small tolerance keeps rounding in the sum from asking
    // for a thirteenth. Leaving the band resets the count, so an overshoot passing through 1 does
    // not count as rest.
    if (inBand >= 0.05 - 1e-12) return t - inBand;
  }
}

double QuillCurve::value(double t) const {
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0 || t == 1) return t;
  const double ax = c1.x(), bx = c2.x(), ay = c1.y(), by = c2.y();
  auto x = [&](double s) { return 3 * (1 - s) * (1 - s) * s * ax + 3 * (1 - s) * s * s * bx + s * s * s; };
  auto dx = [&](double s) {
    return 3 * (1 - s) * (1 - s) * ax + 6 * (1 - s) * s * (bx - ax) + 3 * s * s * (1 - bx);
  };
  auto y = [&](double s) { return 3 * (1 - s) * (1 - s) * s * ay + 3 * (1 - s) * s * s * by + s * s * s; };
  // Solves x(s) = t by Newton's method, starting from s = t, then reads y at that s. A nearly flat
  // slope ends the search early, because dividing by it would throw s far off. The result may pass
  // 1 when a control point's y does.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double d = dx(s);
    if (std::fabs(d) <= 1e-6) return y(s);
    s = std::clamp(s - (x(s) - t) / d, 0.0, 1.0);
  }
  return y(s);
}

double QuillCurve::value(double time, double delay, double duration) const {
  if (duration > 0) return value((time - delay) / duration);
  return time >= delay ? 1 : 0;
}

QuillCurve QuillCurve::timing() const {
  auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  return QuillCurve(f(c1.x()), f(c1.y()), f(c2.x()), f(c2.y()));
}

const QuillCurve& QuillCurve::easeOut() { static const QuillCurve c(0.2, 0.6, 0.2, 1.0); return c; }
const QuillCurve& QuillCurve::easeInSoft() { static const QuillCurve c(0.4, 0, 1, 1); return c; }
const QuillCurve& QuillCurve::linear() { static const QuillCurve c(0, 0, 1, 1); return c; }

std::function<double()> QuillTicker::clock = [] { return Quill::mediaTime(); };

void QuillTicker::run(std::function<bool(double)> tick) {
  stop();
  const unsigned long generation = ++generation_;
  tick_ = std::move(tick);
  start_ = clock();
  fired_ = false;
  std::weak_ptr<bool> alive = alive_;
  // A copy is called because the closure may call run() or stop(), which replaces tick_ while it
  // is still executing.
  auto first = tick_;
  const bool more = first(0);
  // alive is tested first: if the ticker is gone, generation_ must not be read.
  if (alive.expired() || generation != generation_) return;  // released or restarted inside the call
  if (!more) {
    tick_ = nullptr;
    return;
  }
  timer_ = Quill::makeRepeatingTimer(frame, [this, alive, generation] {
    if (alive.expired()) return;
    performFrame(generation);
  });
}

void QuillTicker::stop() {
  // Makes a callback from the earlier run return without effect, even if it is already under way.
  ++generation_;
  timer_.reset();
  tick_ = nullptr;
}

void QuillTicker::performFrame(unsigned long generation) {
  if (generation != generation_) return;
  if (!tick_) {
    stop();
    return;
  }
  const double now = clock();
  if (!fired_) {
    fired_ = true;
    start_ = firstFrameStart(start_, now);
  }
  // With a start of 10.0 and a first frame at 10.1, start_ has moved to 10.0833, so elapsed is
  // about 0.0167. A timeScale of 2 halves that; the floor of 0.01 prevents division by zero.
  const double elapsed = (now - start_) / std::max(Quill::Motion::timeScale, 0.01);
  std::weak_ptr<bool> alive = alive_;
  auto tick = tick_;  // the closure may replace or end this run
  const bool more = tick(elapsed);
  if (alive.expired() || generation != generation_) return;
  if (!more) stop();
}
