#pragma once

#include <functional>
#include <memory>

namespace Quill {

// A repeating timer on the main thread. Destroying it stops it: no fire runs
// afterwards.
class RepeatingTimer {
 public:
  virtual ~RepeatingTimer() = default;
};

using RepeatingTimerFactory =
    std::function<std::unique_ptr<RepeatingTimer>(double intervalSeconds, std::function<void()> fire)>;

// Where tickers and stepped values get their timers. The default runs a Qt
// timer on the calling thread's event loop; tests install a virtual one.
extern RepeatingTimerFactory makeRepeatingTimer;

// The frame clock in seconds (monotonic by default); settable like the timers.
extern std::function<double()> mediaTime;

}  // namespace Quill
