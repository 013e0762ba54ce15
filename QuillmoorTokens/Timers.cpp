/*
 * Supplies the default timer factory and clock behind two replaceable function objects. A timer
 * belongs to the wrapper object and runs on the event loop of the thread that creates it.
 */
#include "QuillmoorTokens/Timers.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace Quill {

namespace {

class QtRepeatingTimer final : public RepeatingTimer {
 public:
  QtRepeatingTimer(double interval, std::function<void()> fire) : timer_(new QTimer) {
    timer_->setTimerType(Qt::PreciseTimer);
    // Intervals that are not finite or not positive become 0 ms, which fires as often as the event
    // loop allows. A frame of 1/60 s is 16.67 ms and rounds to 17.
    const double ms = std::isfinite(interval) && interval > 0 ? interval * 1000.0 : 0.0;
    timer_->setInterval(static_cast<int>(std::lround(ms)));
    QObject::connect(timer_, &QTimer::timeout, std::move(fire));
    timer_->start();
  }
  ~QtRepeatingTimer() override {
    // The timer may be destroyed from inside its own fire; delete it later.
    if (timer_) {
      timer_->stop();
      timer_->disconnect();
      timer_->deleteLater();
    }
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

RepeatingTimerFactory makeRepeatingTimer = [](double interval, std::function<void()> fire)
    -> std::unique_ptr<RepeatingTimer> { return std::make_unique<QtRepeatingTimer>(interval, std::move(fire)); };

std::function<double()> mediaTime = [] {
  using namespace std::chrono;
  // The starting point of a steady clock is arbitrary, so only differences between readings have
  // meaning.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
};

}  // namespace Quill
