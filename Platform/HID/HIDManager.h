#pragma once

// IOKit's HID manager on the simulated Mac: a manager matches devices by
// their properties, a matched device is opened and its feature reports are
// read synchronously. The only device is the built-in hinge-angle sensor
// (absent on a Mac without one, `quillmoor-sim lid sensor absent`).
//
//   auto manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
//   IOHIDManagerSetDeviceMatching(manager, {{"VendorID", 1452}, ...});
//   auto devices = IOHIDManagerCopyDevices(manager);    // none when nothing matches
//   IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone);
//   IOHIDDeviceGetReport(device, kIOHIDReportTypeFeature, 1, buffer, &length);
//
// Reports are read from the simulated Mac's shared HID block, never through
// the machine's lock, so a sampler can read at display rates. Opening and
// closing are traced; failure points "hid.open" (every open) and
// "hid.reopen" (an open while this process already holds the device open).

#include "Platform/IOKit/IOKitTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace IOKit {

class HIDManager;
class HIDDevice;
using IOHIDManagerRef = std::shared_ptr<HIDManager>;
using IOHIDDeviceRef = std::shared_ptr<HIDDevice>;

constexpr uint32_t kIOHIDOptionsTypeNone = 0;
constexpr int kCFAllocatorDefault = 0;

enum IOHIDReportType { kIOHIDReportTypeInput = 0, kIOHIDReportTypeOutput = 1, kIOHIDReportTypeFeature = 2 };

// Property keys used in a device match.
inline constexpr const char* kIOHIDVendorIDKey = "VendorID";
inline constexpr const char* kIOHIDProductIDKey = "ProductID";
inline constexpr const char* kIOHIDPrimaryUsagePageKey = "PrimaryUsagePage";
inline constexpr const char* kIOHIDPrimaryUsageKey = "PrimaryUsage";

// The hinge sensor's properties.
constexpr int64_t hingeVendorID = 1452;
constexpr int64_t hingeProductID = 33028;
constexpr int64_t hingeUsagePage = 32;
constexpr int64_t hingeUsage = 138;

using HIDMatching = std::map<std::string, int64_t>;

IOHIDManagerRef IOHIDManagerCreate(int allocator, uint32_t options);
void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager, const HIDMatching& matching);
// The devices matching the manager's match; none when no device matches.
std::optional<std::vector<IOHIDDeviceRef>> IOHIDManagerCopyDevices(const IOHIDManagerRef& manager);
[[nodiscard]] IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, uint32_t options);

[[nodiscard]] IOReturn IOHIDDeviceOpen(const IOHIDDeviceRef& device, uint32_t options);
[[nodiscard]] IOReturn IOHIDDeviceClose(const IOHIDDeviceRef& device, uint32_t options);
// Reads report `reportID` of `type` into `report`; `length` carries the
// buffer's size in and the report's size out.
[[nodiscard]] IOReturn IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type, int64_t reportID, uint8_t* report,
                              long* length);

}  // namespace IOKit
