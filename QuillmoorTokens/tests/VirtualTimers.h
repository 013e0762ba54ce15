#pragma once

// Test clock and timers: installs a virtual media time and repeating timers
// that fire only when the test advances the clock.

#include "QuillmoorTokens/Spring.h"
#include "QuillmoorTokens/Timers.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

class VirtualTimers {
 public:
  VirtualTimers()
      : savedFactory_(Quill::makeRepeatingTimer), savedMedia_(Quill::mediaTime), savedClock_(QuillTicker::clock) {
    Quill::mediaTime = [this] { return now; };
    QuillTicker::clock = [this] { return now; };
    Quill::makeRepeatingTimer = [this](double interval, std::function<void()> fire) {
      auto entry = std::make_shared<Entry>(Entry{interval, now + interval, std::move(fire), true});
      entries_.push_back(entry);
      return std::unique_ptr<Quill::RepeatingTimer>(new Handle(entry));
    };
  }
  ~VirtualTimers() {
    Quill::makeRepeatingTimer = savedFactory_;
    Quill::mediaTime = savedMedia_;
    QuillTicker::clock = savedClock_;
  }

  // Moves the clock forward, firing every due timer at its own time. Setting
  // `now` directly jumps without firing, as a busy main thread would.
  void advance(double seconds) {
    const double target = now + seconds;
    for (;;) {
      std::shared_ptr<Entry> due;
      for (auto& e : entries_)
        if (e->alive && e->next <= target + 1e-12 && (!due || e->next < due->next)) due = e;
      if (!due) break;
      // A late timer fires once and then keeps its interval from there.
      now = std::max(now, due->next);
      due->next = now + (due->interval > 0 ? due->interval : std::numeric_limits<double>::infinity());
      auto fire = due->fire;
      fire();
    }
    now = target;
    std::erase_if(entries_, [](const auto& e) { return !e->alive; });
  }

  std::size_t liveTimers() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->alive; }));
  }

  double now = 1000.0;

 private:
  struct Entry {
    double interval;
    double next;
    std::function<void()> fire;
    bool alive;
  };
  struct Handle : Quill::RepeatingTimer {
    explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
    ~Handle() override { entry->alive = false; }
    std::shared_ptr<Entry> entry;
  };

  std::vector<std::shared_ptr<Entry>> entries_;
  Quill::RepeatingTimerFactory savedFactory_;
  std::function<double()> savedMedia_;
  std::function<double()> savedClock_;
};
