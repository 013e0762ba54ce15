#pragma once

// The MagSafe 3 connector of the simulated Mac, a port service found by its
// registry properties:
//
//   CFDictionary match = {{"IOProviderClass", "IOService"},
//                         {"IOPropertyMatch", {{"PortTypeDescription", "MagSafe 3"}}}};
//   io_service_t port = IOServiceGetMatchingService(kIOMainPortDefault, match);
//   IORegistryEntryCreateCFProperty(port, "ConnectionActive")   // Bool
//
// Present only while the machine has the port (`quillmoor-sim magsafe`);
// failure point "magSafe.match" makes the matching find nothing. The port
// can be described by several services (`magsafe services N`, found with
// IOServiceGetMatchingServices); only the last reports the connection.

#include "Platform/IOKit/IOKit.h"

namespace IOKit {

constexpr const char* kMagSafePortClass = "SimMagSafePort";

ServiceClass magSafePortServiceClass();

}  // namespace IOKit
