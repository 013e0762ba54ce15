#pragma once
// Set by the Cleaning Lock while its cover is up: Caps Lock Arming leaves the
// key alone until it is cleared.

namespace CapsLockArmingPause {

inline bool byOtherModule = false;

}  // namespace CapsLockArmingPause
