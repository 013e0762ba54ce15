#pragma once

// Handles, result codes and message numbers of the power-management layer.
// The values are the ones the platform uses, so log lines and stored codes
// read the same as on a Mac.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace IOKit {

using kern_return_t = int32_t;
using IOReturn = kern_return_t;
using natural_t = uint32_t;
using mach_port_t = uint32_t;
using io_object_t = uint32_t;
using io_service_t = io_object_t;
using io_connect_t = io_object_t;
using io_registry_entry_t = io_object_t;
using io_iterator_t = io_object_t;
using IOPMAssertionID = uint32_t;
using IOPMAssertionLevel = uint32_t;

// Property values (CFBoolean, CFNumber, CFString, CFArray, CFDictionary)
// are JSON values: is_boolean, is_number_integer, is_string, ... tell the type.
using CFValue = nlohmann::json;
using CFDictionary = nlohmann::json;

constexpr mach_port_t kIOMainPortDefault = 0;
constexpr io_object_t IO_OBJECT_NULL = 0;

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BD);
constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BE);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0);
constexpr IOReturn kIOReturnNotPrivileged = static_cast<IOReturn>(0xE00002C1);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD);
constexpr IOReturn kIOReturnNotReady = static_cast<IOReturn>(0xE00002D8);
constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xE00002D6);
constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xE00002E2);
constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0);
constexpr IOReturn MACH_SEND_INVALID_DEST = static_cast<IOReturn>(0x10000003);

// System power messages (IORegisterForSystemPower clients).
constexpr natural_t kIOMessageCanSystemSleep = 0xE0000270;
constexpr natural_t kIOMessageSystemWillSleep = 0xE0000280;
constexpr natural_t kIOMessageSystemWillNotSleep = 0xE0000290;
constexpr natural_t kIOMessageSystemHasPoweredOn = 0xE0000300;
constexpr natural_t kIOMessageSystemWillPowerOn = 0xE0000320;

// General-interest message of the root domain when the lid state changes.
// Its argument carries kClamshellStateBit (closed) and kClamshellSleepBit
// (a closed lid would sleep the Mac).
constexpr natural_t kIOPMMessageClamshellStateChange = 0xE0034100;
constexpr uintptr_t kClamshellStateBit = 1u << 0;
constexpr uintptr_t kClamshellSleepBit = 1u << 1;

constexpr const char* kIOGeneralInterest = "IOGeneralInterest";
constexpr const char* kIOPMRootDomainClass = "IOPMrootDomain";

// The root domain user client's lid-sleep selector: one scalar input,
// 1 disables lid-close sleep, 0 gives it back.
constexpr uint32_t kPMSetClamshellSleepState = 12;

// Root domain registry properties.
constexpr const char* kAppleLidStateKey = "AppleQuillmoorState";
constexpr const char* kIOPMSystemCapabilitiesKey = "System Capabilities";
constexpr const char* kIOPMLastSleepReasonKey = "Last Sleep Reason";
constexpr const char* kIOPMSleepRequestedByPIDKey = "SleepRequestedByPID";
constexpr const char* kIOPMSleepWakeUUIDKey = "SleepWakeUUID";
constexpr const char* kIOPMSleepDisabledKey = "SleepDisabled";

// "System Capabilities" bits.
constexpr uint64_t kIOPMSystemCapabilityCPU = 0x1;
constexpr uint64_t kIOPMSystemCapabilityGraphics = 0x2;
constexpr uint64_t kIOPMSystemCapabilityAudio = 0x4;
constexpr uint64_t kIOPMSystemCapabilityNetwork = 0x8;

// A result code as the platform names it ("kIOReturnNotPrivileged"), or hex.
std::string ioReturnName(IOReturn code);

}  // namespace IOKit
