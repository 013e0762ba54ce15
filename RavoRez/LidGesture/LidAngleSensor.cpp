/*
 * Finds the hinge device by its HID identity, opens it and reads its angle through synchronous
 * feature reports. First opening and reopening share one routine, and the object owns the manager
 * and device as a pair that is closed together.
 */
#include "RavoRez/LidGesture/LidAngleSensor.h"

using namespace IOKit;

namespace {

// Handles being let go: a close that fails leaves nothing to retry, and the
// process's teardown ends the device's use either way.
void closeHandles(const IOHIDDeviceRef& device, const IOHIDManagerRef& manager) {
    (void)IOHIDDeviceClose(device, kIOHIDOptionsTypeNone);
    (void)IOHIDManagerClose(manager, kIOHIDOptionsTypeNone);
}

}  // namespace

std::optional<LidAngleSensor::Handles> LidAngleSensor::openDevice() {
    auto manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    if (!manager) return std::nullopt;
    IOHIDManagerSetDeviceMatching(manager, {{kIOHIDVendorIDKey, hingeVendorID},
                                            {kIOHIDProductIDKey, hingeProductID},
                                            {kIOHIDPrimaryUsagePageKey, hingeUsagePage},
                                            {kIOHIDPrimaryUsageKey, hingeUsage}});
    auto devices = IOHIDManagerCopyDevices(manager);
    if (!devices || devices->empty() || !devices->front()) return std::nullopt;
    // The manager itself is never opened; every access is synchronous.
    IOHIDDeviceRef device = devices->front();
    if (IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone) != kIOReturnSuccess) return std::nullopt;
    return Handles{std::move(manager), std::move(device)};
}

std::unique_ptr<LidAngleSensor> LidAngleSensor::open() {
    auto handles = openDevice();
    if (!handles) return nullptr;
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<LidAngleSensor>(new LidAngleSensor(std::move(*handles)));
}

LidAngleSensor::~LidAngleSensor() {
    closeHandles(device, manager);
}

std::optional<uint16_t> LidAngleSensor::read() {
    uint8_t report[8] = {};
    // The call takes the buffer size and gives back the received length in the same variable; a
    // copy keeps `reportSize` unchanged for the next read.
    long length = reportSize;
    if (IOHIDDeviceGetReport(device, kIOHIDReportTypeFeature, 1, report, &length) != kIOReturnSuccess || length < 3)
        return std::nullopt;
    // The low byte comes first: bytes 0x0E and 0x01 give 0x010E, or 270 degrees.
    const uint16_t angle = uint16_t(report[1] | (uint16_t(report[2]) << 8));
    // A zero reading counts as no reading.
    if (angle == 0) return std::nullopt;
    return angle;
}

bool LidAngleSensor::reopen() {
    auto fresh = openDevice();
    if (!fresh) return false;
    // The old pair must be closed before the assignments below overwrite the handles.
    closeHandles(device, manager);
    manager = std::move(fresh->manager);
    device = std::move(fresh->device);
    return true;
}
