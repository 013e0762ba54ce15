#pragma once

// The laptop's hinge-angle sensor among the HID devices: opened once, read
// on request in whole degrees. No history and no filtering; a Mac without
// the sensor gets none, and so has no lid gesture.

#include "Platform/HID/HIDManager.h"

#include <cstdint>
#include <memory>
#include <optional>

class LidAngleSensor {
public:
    // None when no sensor matches or it cannot be opened.
    static std::unique_ptr<LidAngleSensor> open();
    ~LidAngleSensor();
    LidAngleSensor(const LidAngleSensor&) = delete;
    LidAngleSensor& operator=(const LidAngleSensor&) = delete;

    // One feature-report read: the angle in degrees, or none (a failed or
    // short report, or a zero angle).
    std::optional<uint16_t> read();
    // A fresh manager and device; the old ones stay unless it succeeds.
    bool reopen();

private:
    struct Handles {
        IOKit::IOHIDManagerRef manager;
        IOKit::IOHIDDeviceRef device;
    };
    static std::optional<Handles> openDevice();
    explicit LidAngleSensor(Handles h) : manager(std::move(h.manager)), device(std::move(h.device)) {}

    IOKit::IOHIDManagerRef manager;
    IOKit::IOHIDDeviceRef device;
    long reportSize = 8;
};
