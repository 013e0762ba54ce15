#pragma once

// Small pieces the sentence views share: a one-shot timer on the design
// system's timer source (so tests drive it with the virtual clock) and the
// haptic feedback hook.

#include "QuillmoorTokens/Timers.h"

#include <functional>
#include <memory>
#include <string>

namespace Inline {

// Fires once after the interval, unless destroyed or cancelled first.
class OneShot {
 public:
  OneShot(double seconds, std::function<void()> fire);
  ~OneShot() = default;
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  void cancel() { timer_.reset(); }
  bool isPending() const { return timer_ != nullptr; }

 private:
  std::unique_ptr<Quill::RepeatingTimer> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs `fire` once after the interval on the timer source; keeps nothing.
std::unique_ptr<OneShot> after(double seconds, std::function<void()> fire);

}  // namespace Inline

// Haptic feedback. Linux desktops have no trackpad haptics: the patterns are
// only reported to the hook (tests read them).
namespace QuillHaptics {
enum class Pattern { generic, alignment, levelChange };
extern std::function<void(Pattern)> record;
void perform(Pattern pattern);
}  // namespace QuillHaptics
