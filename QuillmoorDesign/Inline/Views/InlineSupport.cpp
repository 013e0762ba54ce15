/*
 * Makes a one-shot timer from a repeating one by dropping it at the first tick, and hands haptic
 * patterns to a hook when one is set.
 */
#include "QuillmoorDesign/Inline/Views/InlineSupport.h"

namespace Inline {

OneShot::OneShot(double seconds, std::function<void()> fire) {
  std::weak_ptr<bool> alive = alive_;
  timer_ = Quill::makeRepeatingTimer(seconds, [this, alive, fire = std::move(fire)] {
    // A tick that outlives the object must not touch its members.
    if (alive.expired()) return;
    // Stop before firing: the fire may destroy this object.
    auto keep = fire;
    timer_.reset();
    keep();
  });
}

std::unique_ptr<OneShot> after(double seconds, std::function<void()> fire) {
  return std::make_unique<OneShot>(seconds, std::move(fire));
}

}  // namespace Inline

namespace QuillHaptics {
std::function<void(Pattern)> record;
void perform(Pattern pattern) {
  if (record) record(pattern);
}
}  // namespace QuillHaptics
