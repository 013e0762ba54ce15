#pragma once

// The HID system's parameter connection on the simulated Mac: the modifier
// lock state of Caps Lock, which is also the key's light.
//
//   io_service_t service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOHIDSystem"));
//   io_connect_t connection = 0;
//   IOServiceOpen(service, mach_task_self(), kIOHIDParamConnectType, &connection);
//   IOObjectRelease(service);
//   bool on = false;
//   IOHIDGetModifierLockState(connection, kIOHIDCapsLockState, &on);
//   IOHIDSetModifierLockState(connection, kIOHIDCapsLockState, false);
//
// The state is the keyboard section of the machine (Platform/HID/Keyboard.h).
// Failure points: "hidSystem.open" (the open is refused), "hidSystem.get"
// and "hidSystem.set" (the calls fail on an open connection).

#include "Platform/IOKit/IOKit.h"

namespace IOKit {

inline constexpr const char* kIOHIDSystemClass = "IOHIDSystem";
constexpr uint32_t kIOHIDParamConnectType = 1;
constexpr int kIOHIDCapsLockState = 1;

[[nodiscard]] kern_return_t IOHIDGetModifierLockState(io_connect_t connection, int selector, bool* state);
[[nodiscard]] kern_return_t IOHIDSetModifierLockState(io_connect_t connection, int selector, bool state);

ServiceClass hidSystemServiceClass();

}  // namespace IOKit
