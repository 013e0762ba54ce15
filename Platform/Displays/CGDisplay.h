#pragma once

// The online display list of the simulated Mac and the properties the
// arming core reads. The built-in panel leaves the list while the lid is closed.

#include "Platform/Sim/Events.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace CG {

using CGDirectDisplayID = uint32_t;
using CGError = int32_t;
using boolean_t = uint32_t;

constexpr CGError kCGErrorSuccess = 0;
constexpr CGError kCGErrorFailure = 1000;
constexpr CGError kCGErrorIllegalArgument = 1001;
constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;

// With `onlineDisplays` null, only the count is returned; otherwise up to
// `maxDisplays` identifiers are written.
[[nodiscard]] CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount);
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display);
// The display `display` mirrors, or kCGNullDirectDisplay.
CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display);
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
uint32_t CGDisplayModelNumber(CGDirectDisplayID display);

// The application's screen-parameters change: called on `queue` whenever
// the online display list or a display's arrangement changes.
class ScreenParametersObserver {
public:
    ScreenParametersObserver(Sim::Executor queue, std::function<void()> onChange);

private:
    Sim::KindObserver observer_;
};

}  // namespace CG
