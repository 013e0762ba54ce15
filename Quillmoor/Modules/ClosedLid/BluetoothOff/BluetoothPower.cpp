/*
 * Looks up the two controller power functions at run time and calls them from a serial queue,
 * handing each answer back on the main queue. Reads, turn-offs and turn-ons share that queue, so a
 * later call starts only when the earlier one has finished waiting. Both changes go through
 * setAndWait, which polls until the wanted state shows or the time runs out.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothPower.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/Time/Clock.h"

namespace {

// The queue's thread rests on the awake clock, so virtual time moves it in tests.
void rest(double seconds) {
    // Nothing signals this semaphore, so the wait lasts its full time.
    Dispatch::Semaphore never;
    never.wait(seconds);
}

}  // namespace

BluetoothPowerBridge BluetoothPowerBridge::load() {
    BluetoothPowerBridge bridge;
    auto handle = IOBluetooth::open(IOBluetooth::frameworkPath, IOBluetooth::bindNow);
    // Each failed step returns the bridge with both pointers still null; they are filled in
    // together only after both lookups worked.
    if (!handle) return bridge;
    auto get = reinterpret_cast<GetPower>(IOBluetooth::symbol(handle, "IOBluetoothPreferenceGetControllerPowerState"));
    if (!get) return bridge;
    auto set = reinterpret_cast<SetPower>(IOBluetooth::symbol(handle, "IOBluetoothPreferenceSetControllerPowerState"));
    if (!set) return bridge;
    bridge.getPower = get;
    bridge.setPower = set;
    return bridge;
}

const BluetoothPowerBridge& BluetoothPowerBridge::shared() {
    static const BluetoothPowerBridge bridge = load();
    return bridge;
}

BluetoothPowerSwitch::BluetoothPowerSwitch(BluetoothPowerBridge bridge)
    : bridge(bridge), queue(Dispatch::Queue::serial("Quillmoor.bluetoothPower")) {}

bool BluetoothPowerSwitch::powerCallsAvailable() const { return bridge.getPower && bridge.setPower; }

std::optional<bool> BluetoothPowerSwitch::setAndWait(const BluetoothPowerBridge& bridge, bool on, double timeout, double poll) {
    if (!bridge.setPower) return std::nullopt;
    bridge.setPower(on ? 1 : 0);
    const auto deadline = Time::awakeNanos() + Time::secondsToNanos(timeout);
    if (!bridge.getPower) {
        while (Time::awakeNanos() < deadline) rest(poll);
        return std::nullopt;
    }
    // The first reading comes before any rest, so a change that shows at once costs no delay. With
    // 5 s and 0.1 s the loop rests about 50 times at most, and the last reading is returned even
    // if it is not the wanted state.
    bool reading = bridge.getPower() != 0;
    while (reading != on && Time::awakeNanos() < deadline) {
        rest(poll);
        reading = bridge.getPower() != 0;
    }
    return reading;
}

void BluetoothPowerSwitch::readPower(std::function<void(std::optional<bool>)> completion) {
    // The job holds its own copy of the bridge, so it does not need this switch to outlive it.
    queue.async([bridge = bridge, completion = std::move(completion)] {
        std::optional<bool> on;
        if (bridge.getPower) on = bridge.getPower() != 0;
        Dispatch::Queue::main().async([completion, on] { completion(on); });
    });
}

void BluetoothPowerSwitch::turnOff(std::function<void(bool, std::optional<bool>)> completion) {
    queue.async([bridge = bridge, completion = std::move(completion)] {
        bool wasOn = false;
        std::optional<bool> nowOn = false;
        // A controller that is already off is not set again; the answer (false, false) tells the
        // caller that there is nothing to restore.
        if (bridge.getPower && bridge.getPower() != 0) {
            wasOn = true;
            nowOn = setAndWait(bridge, false, changeTimeout, pollInterval);
        }
        Dispatch::Queue::main().async([completion, wasOn, nowOn] { completion(wasOn, nowOn); });
    });
}

void BluetoothPowerSwitch::turnOn(std::function<void(std::optional<bool>)> completion) {
    queue.async([bridge = bridge, completion = std::move(completion)] {
        std::optional<bool> nowOn;
        if (bridge.getPower && bridge.getPower() != 0) nowOn = true;
        else nowOn = setAndWait(bridge, true, changeTimeout, pollInterval);
        Dispatch::Queue::main().async([completion, nowOn] { completion(nowOn); });
    });
}
