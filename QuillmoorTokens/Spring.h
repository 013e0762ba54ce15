#pragma once

#include "QuillmoorTokens/Timers.h"

#include <QPointF>

#include <functional>
#include <memory>

namespace Quill {

// self + fraction x (other - self)
inline double lerp(double self, double other, double fraction) { return self + fraction * (other - self); }

}  // namespace Quill

// A closed-form spring response from 0 toward 1.
struct QuillSpring {
  double duration = 0;  // seconds
  double bounce = 0;    // 0 ... 0.95

  constexpr QuillSpring(double duration, double bounce)
      : duration(duration), bounce(bounce <= 0 ? 0 : (bounce > 0.95 ? 0.95 : bounce)) {}

  double value(double t) const;
  // When the response has come to rest: the last sample outside 0.001 of 1
  // before 0.05 s inside it, sampled at 240 Hz, at most 4 x duration.
  double settlingDuration() const;

  static const QuillSpring snap, indicator, settle, knob, reflow, page, morphForward, morphBack, pop;

  constexpr bool operator==(const QuillSpring&) const = default;
};

inline constexpr QuillSpring QuillSpring::snap{0.25, 0};
inline constexpr QuillSpring QuillSpring::indicator{0.25, 0.12};
inline constexpr QuillSpring QuillSpring::settle{0.35, 0.12};
inline constexpr QuillSpring QuillSpring::knob{0.28, 0.2};
inline constexpr QuillSpring QuillSpring::reflow{0.32, 0.05};
inline constexpr QuillSpring QuillSpring::page{0.38, 0};
inline constexpr QuillSpring QuillSpring::morphForward{0.4, 0};
inline constexpr QuillSpring QuillSpring::morphBack{0.32, 0};
inline constexpr QuillSpring QuillSpring::pop{0.4, 0.3};

// A cubic Bezier timing curve from (0, 0) to (1, 1).
struct QuillCurve {
  QPointF c1;
  QPointF c2;

  QuillCurve(double c1x, double c1y, double c2x, double c2y) : c1(c1x, c1y), c2(c2x, c2y) {}

  // Progress in value for progress in time (limited to 0...1).
  double value(double t) const;
  // A step at `delay` when duration <= 0.
  double value(double time, double delay, double duration) const;

  // The curve as a timing function: its control points in single precision,
  // as the platform's timing functions keep them.
  QuillCurve timing() const;

  static const QuillCurve& easeOut();
  static const QuillCurve& easeInSoft();
  static const QuillCurve& linear();

  bool operator==(const QuillCurve& o) const { return c1 == o.c1 && c2 == o.c2; }
};

// A per-frame timer that calls its closure with the elapsed time of the run.
class QuillTicker {
 public:
  static constexpr double frame = 1.0 / 60.0;
  // The clock of every ticker; Quill::mediaTime unless replaced.
  static std::function<double()> clock;
  // A first frame late by more than 25 ms counts as one frame.
  static double firstFrameStart(double start, double now) { return now - start > 0.025 ? now - frame : start; }

  QuillTicker() = default;
  ~QuillTicker() { stop(); }
  QuillTicker(const QuillTicker&) = delete;
  QuillTicker& operator=(const QuillTicker&) = delete;

  // Calls `tick` with 0 at once, then once per frame while it returns true.
  void run(std::function<bool(double elapsed)> tick);
  void stop();
  bool isRunning() const { return timer_ != nullptr; }

 private:
  void performFrame(unsigned long generation);

  std::unique_ptr<Quill::RepeatingTimer> timer_;
  double start_ = 0;
  std::function<bool(double)> tick_;
  bool fired_ = false;
  unsigned long generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
