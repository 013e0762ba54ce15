#pragma once

// The explicit sleep request of power management: a connection found with
// IOPMFindPowerManagement, IOPMSleepSystem on it, IOServiceClose after.
//
// On the simulated Mac the request is accepted and the Mac sleeps, unless
// the request is set to be refused with a code, or to be blocked (accepted,
// but the Mac stays awake, as when sleep is disabled or a process prevents
// system sleep on the charger). Failure points: "sleepRequest.connect" (no
// connection) and "sleepRequest.sleep" (refused with the code).

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/Control.h"

#include <optional>
#include <string>

namespace IOKit {

// 0 when no power-management connection can be had.
io_connect_t IOPMFindPowerManagement(mach_port_t mainPort);
[[nodiscard]] IOReturn IOPMSleepSystem(io_connect_t connection);

}  // namespace IOKit

namespace SleepRequestSim {

enum class Mode { accept, refuse, block };

struct Setting {
    Mode mode = Mode::accept;
    IOKit::IOReturn code = IOKit::kIOReturnNotPermitted;  // the answer of a refusal
    bool operator==(const Setting&) const = default;
};

Setting setting();
Sim::Control::Result set(Setting setting);
const char* modeName(Mode mode);
std::optional<Mode> modeNamed(const std::string& name);

void registerWithSimulatedMac();

}  // namespace SleepRequestSim
