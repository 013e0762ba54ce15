#pragma once

// The simulated Mac's hinge: whether it has the angle sensor, the angle the
// lid stands at (or a timed move of it), and faults of the sensor's report.
// The lid's closed edge follows the angle: below `closedBelowDegrees` the
// lid counts as closed, and opening or closing the lid from elsewhere moves
// the angle to match.

#include "Platform/HID/HIDBlock.h"
#include "Platform/Sim/Control.h"

#include <string>
#include <vector>

namespace Sim::Hinge {

using Control::Result;
using HIDBlock::ReadFault;

constexpr double closedBelowDegrees = 5;
constexpr double openDegrees = 110;
constexpr double maxDegrees = 360;

Result setPresent(bool present);
// 0...360 degrees; a move under way stops.
Result setAngle(double degrees);
// Starts a move from `from` to `to` over `seconds` (readers see the angle
// change smoothly). The lid's edge changes when `followMove` sees it cross.
Result startMove(double from, double to, double seconds);
// Moves the lid's edge to where the angle is now; true while the move runs.
bool followMove();
// The next `times` reads (every read while negative) of the sensor's report
// fail as `fault`; `ReadFault::none` clears it.
Result setReadFault(ReadFault fault, int times = -1);

// The angle now (as the sensor would report it, unrounded).
double currentAngle();

// The lid's state changed elsewhere: put the angle where the lid is.
void lidChanged(LidState lid);

// The modifier keys as the HID system and the session see them.
void setModifierFlags(uint64_t hidFlags, uint64_t sessionFlags);

// Lines for `quillmoor-sim status`.
std::vector<std::string> describe();

}  // namespace Sim::Hinge
