#pragma once

// Bluetooth controller power. The system offers no public call for it, so
// the two preference functions of the IOBluetooth framework are looked up at
// run time and called on a serial background queue: a change takes up to a
// few seconds to show, and the main thread never waits for it.

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Dispatch/Dispatch.h"

struct BluetoothPowerBridge {
    using GetPower = int32_t (*)();     // non-zero while the controller is on
    using SetPower = void (*)(int32_t); // 1 on, 0 off

    // Both present or both absent.
    GetPower getPower = nullptr;
    SetPower setPower = nullptr;

    // Opened once, on first use; the framework is never closed.
    static const BluetoothPowerBridge& shared();
    static BluetoothPowerBridge load();
};

class BluetoothPowerSwitching {
public:
    virtual ~BluetoothPowerSwitching() = default;
    virtual bool powerCallsAvailable() const = 0;
    // Every answer comes on the main queue, in the order asked.
    virtual void readPower(std::function<void(std::optional<bool> on)> completion) = 0;
    virtual void turnOff(std::function<void(bool wasOn, std::optional<bool> nowOn)> completion) = 0;
    virtual void turnOn(std::function<void(std::optional<bool> nowOn)> completion) = 0;
};

class BluetoothPowerSwitch final : public BluetoothPowerSwitching {
public:
    static constexpr double changeTimeout = 5.0;
    static constexpr double pollInterval = 0.1;

    explicit BluetoothPowerSwitch(BluetoothPowerBridge bridge = BluetoothPowerBridge::shared());

    bool powerCallsAvailable() const override;
    void readPower(std::function<void(std::optional<bool>)> completion) override;
    void turnOff(std::function<void(bool, std::optional<bool>)> completion) override;
    void turnOn(std::function<void(std::optional<bool>)> completion) override;

    // On the queue: sets the wanted state and reads until it shows or the
    // time-out passed; the last reading (none without the functions).
    static std::optional<bool> setAndWait(const BluetoothPowerBridge& bridge, bool on, double timeout, double poll);

    BluetoothPowerBridge bridge;
    Dispatch::Queue queue;
};
