/*
 * Finds, opens and reads the hinge sensor through shared-pointer handles. IOHIDManagerCopyDevices
 * ties a new device object to the current HID block, IOHIDDeviceOpen marks it open, and
 * IOHIDDeviceGetReport then reads straight from that block. Opening and closing go through
 * Sim::transact for traces, and opening also for planned failures. openHinges counts the open
 * devices of the process and decides whether an open is a reopening.
 */
#include "Platform/HID/HIDManager.h"

#include "Platform/HID/HIDBlock.h"
#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace IOKit {

// Once set, `closed` stays set and the manager finds no more devices. Devices it handed out before
// hold no link to it and go on working.
class HIDManager {
public:
    HIDMatching matching;
    bool closed = false;
};

class HIDDevice {
public:
    std::shared_ptr<Sim::HIDBlock::Mapping> block;
    bool open = false;
};

namespace {

// Hinge devices this process holds open.
std::atomic<int> openHinges{0};

// Each given key must be one of the sensor's and have its value. Keys left out don't matter, so an
// empty match finds the sensor, while an unknown key rules it out.
bool matchesHinge(const HIDMatching& matching) {
    const HIDMatching hinge = {{kIOHIDVendorIDKey, hingeVendorID},
                               {kIOHIDProductIDKey, hingeProductID},
                               {kIOHIDPrimaryUsagePageKey, hingeUsagePage},
                               {kIOHIDPrimaryUsageKey, hingeUsage}};
    for (const auto& [key, value] : matching) {
        auto it = hinge.find(key);
        if (it == hinge.end() || it->second != value) return false;
    }
    return true;
}

}  // namespace

IOHIDManagerRef IOHIDManagerCreate(int, uint32_t) { return std::make_shared<HIDManager>(); }

void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager, const HIDMatching& matching) {
    if (manager) manager->matching = matching;
}

std::optional<std::vector<IOHIDDeviceRef>> IOHIDManagerCopyDevices(const IOHIDManagerRef& manager) {
    if (!manager || manager->closed || !matchesHinge(manager->matching)) return std::nullopt;
    auto block = Sim::HIDBlock::current();
    if (!block || !block->read().hingePresent) return std::nullopt;
    // Each call makes a new device with its own open flag, so one process can hold the sensor open
    // more than once.
    auto device = std::make_shared<HIDDevice>();
    device->block = std::move(block);
    return std::vector<IOHIDDeviceRef>{device};
}

IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, uint32_t) {
    if (!manager) return kIOReturnBadArgument;
    manager->closed = true;
    Sim::transact([](Sim::Transaction& tx) { tx.traceCall("IOHIDManagerClose", "", "kIOReturnSuccess"); });
    return kIOReturnSuccess;
}

IOReturn IOHIDDeviceOpen(const IOHIDDeviceRef& device, uint32_t) {
    if (!device || !device->block) return kIOReturnBadArgument;
    // Opening an open device again succeeds without a trace or a planned failure, and leaves
    // openHinges alone, so one close balances it.
    if (device->open) return kIOReturnSuccess;
    IOReturn result = kIOReturnSuccess;
    const bool reopening = openHinges.load() > 0;
    Sim::transact([&](Sim::Transaction& tx) {
        // "hid.open" goes first; "hid.reopen" is asked for just when the first gave no failure and
        // another device was open beforehand.
        if (auto code = tx.takeFailure("hid.open")) result = *code;
        else if (reopening) {
            if (auto again = tx.takeFailure("hid.reopen")) result = *again;
        }
        // The sensor may have been removed since the device was copied, so its presence is read
        // again.
        if (result == kIOReturnSuccess && !device->block->read().hingePresent) result = kIOReturnNoDevice;
        tx.traceCall("IOHIDDeviceOpen", "hinge-angle sensor", ioReturnName(result));
    });
    if (result != kIOReturnSuccess) return result;
    device->open = true;
    ++openHinges;
    return kIOReturnSuccess;
}

IOReturn IOHIDDeviceClose(const IOHIDDeviceRef& device, uint32_t) {
    if (!device) return kIOReturnBadArgument;
    if (!device->open) return kIOReturnNotOpen;
    device->open = false;
    --openHinges;
    Sim::transact([](Sim::Transaction& tx) { tx.traceCall("IOHIDDeviceClose", "hinge-angle sensor", "kIOReturnSuccess"); });
    return kIOReturnSuccess;
}

IOReturn IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type, int64_t reportID, uint8_t* report,
                              long* length) {
    if (!device || !report || !length || *length < 1) return kIOReturnBadArgument;
    if (!device->open) return kIOReturnNotOpen;
    if (type != kIOHIDReportTypeFeature || reportID != 1) return kIOReturnUnsupported;
    const Sim::HIDBlock::Contents c = device->block->read();
    if (!c.hingePresent) return kIOReturnNoDevice;
    using Sim::HIDBlock::ReadFault;
    // Taken after the argument, open and presence checks, so a call refused by those uses up no
    // pending fault.
    const ReadFault fault = device->block->takeReadFault();
    if (fault == ReadFault::reportFails) return kIOReturnError;
    const double angle = Sim::HIDBlock::angleAt(c, Sim::HIDBlock::hostMonotonicNs());
    // Whole degrees, as the report has no fraction: 112.6 becomes 113. The clamp keeps the value
    // within the two bytes that carry it.
    const long whole = fault == ReadFault::zeroAngle ? 0 : std::lround(std::clamp(angle, 0.0, 65535.0));
    // Byte 0 is the report ID, then the angle with its low byte first: 300 is 0x012C and gives
    // 0x2C, 0x01.
    uint8_t full[8] = {1, uint8_t(whole & 0xFF), uint8_t((whole >> 8) & 0xFF), 0, 0, 0, 0, 0};
    // A short report ends after the ID and the low byte of the angle. A smaller buffer cuts the
    // report further, and the caller learns the copied size through `length`.
    const long size = fault == ReadFault::shortReport ? 2 : long(sizeof full);
    const long n = std::min(*length, size);
    std::memcpy(report, full, size_t(n));
    *length = n;
    return kIOReturnSuccess;
}

}  // namespace IOKit
