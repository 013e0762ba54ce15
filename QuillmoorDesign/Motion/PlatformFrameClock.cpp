/*
 * Points the makeRepeatingTimer and mediaTime hooks at main-queue dispatch timers and the awake
 * clock.
 */
#include "QuillmoorDesign/Motion/PlatformFrameClock.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "QuillmoorTokens/Timers.h"

#include <memory>

namespace Quill {

namespace {

class DispatchRepeatingTimer final : public RepeatingTimer {
 public:
  explicit DispatchRepeatingTimer(Dispatch::Timer timer) : timer_(std::move(timer)) {}
  // Destroying the object is what stops the timer, so its owner must keep it for as long as it
  // should fire.
  ~DispatchRepeatingTimer() override { timer_.cancel(); }

 private:
  Dispatch::Timer timer_;
};

}  // namespace

void usePlatformFrameClock() {
  makeRepeatingTimer = [](double interval, std::function<void()> fire) -> std::unique_ptr<RepeatingTimer> {
    return std::make_unique<DispatchRepeatingTimer>(
        Dispatch::Timer::repeating(Dispatch::Queue::main(), interval, std::move(fire)));
  };
  // Converts before dividing, since integer division would drop the fractions of a second.
  mediaTime = [] { return static_cast<double>(Time::awakeNanos()) / static_cast<double>(Time::nanosPerSecond); };
}

}  // namespace Quill
