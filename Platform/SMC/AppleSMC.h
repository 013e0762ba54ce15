#pragma once

// The AppleSMC kernel service of the simulated Mac. Found and opened through
// the IOKit stand-in like any service:
//
//   IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC"))
//   IOServiceOpen(service, mach_task_self(), 0, &connect)
//   IOConnectCallStructMethod(connect, 2, in, 80, out, &outSize)   // 80 bytes back
//
// Each call is one exchange with the simulated SMC (Platform/SMC/SimulatedSMC.h).
// Failure points: "smc.lookup", "smc.open", "smc.call".

#include "Platform/IOKit/IOKit.h"

namespace IOKit {

constexpr const char* kAppleSMCClass = "AppleSMC";
constexpr uint32_t kAppleSMCStructSelector = 2;
constexpr size_t kAppleSMCBlockSize = 80;

ServiceClass appleSMCServiceClass();

}  // namespace IOKit
