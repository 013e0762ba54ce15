#pragma once

// The Bluetooth controller of the simulated Mac, as two interfaces see it:
//
// - the IOBluetooth framework, loaded by path at run time, whose two
//   preference functions read and set the controller's power. A power change
//   takes a moment to show: reads give the old state until the controller
//   has switched (`changeDelay`, 0.5 s unless the person driving the Mac
//   chose another);
// - Core Bluetooth's class-wide authorization of the application, with the
//   prompt macOS shows the first time the application uses Bluetooth.
//
// Failure points: "bluetooth.load" (the framework does not open),
// "bluetooth.symbols" (the power functions are missing), "bluetooth.ignore"
// (a power change is accepted and never happens).

#include "Platform/Dispatch/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace IOBluetooth {

constexpr const char* frameworkPath = "/System/Library/Frameworks/IOBluetooth.framework/IOBluetooth";
constexpr int bindNow = 2;  // dlopen's immediate binding

using GetControllerPowerStateFn = int32_t (*)();
using SetControllerPowerStateFn = void (*)(int32_t);

struct Library;
using Handle = Library*;

// dlopen/dlsym of the framework. Opening fails for any other path, on a Mac
// without the framework (`setAvailable(false)`) and when "bluetooth.load" is
// injected; both symbols are missing when "bluetooth.symbols" is injected.
Handle open(const std::string& path, int mode);
void* symbol(Handle handle, const std::string& name);

// The controller as the person driving the Mac sees it.
struct Controller {
    bool available = true;               // the framework is there
    bool power = true;                   // what a read shows now
    std::optional<bool> switchingTo;     // a change not yet shown
    double secondsLeft = 0;              // until it shows
    double changeDelay = 0.5;
};
Controller controller();
// The user switches Bluetooth in Control Center: at once, any change under
// way is dropped.
bool setPower(bool on);
// Whether the Mac has the framework; programs started afterwards see it.
bool setAvailable(bool available);
// How long a power change takes to show (0 to 30 s).
bool setChangeDelay(double seconds);

void registerWithSimulatedMac();

}  // namespace IOBluetooth

namespace CoreBluetooth {

// CBManagerAuthorization.
enum class CBManagerAuthorization : int { notDetermined = 0, restricted = 1, denied = 2, allowedAlways = 3 };

// The application's authorization now (not determined when the simulated
// Mac cannot be read).
CBManagerAuthorization authorization();
// The application starts using Bluetooth: while the authorization is not
// determined, macOS shows its prompt, which `setAuthorization` answers.
void requestAuthorization();
bool promptShowing();
// What the user decides, in the prompt or in System Settings (0 to 3).
bool setAuthorization(int value);

// The manager's state update: called on `queue` each time the application's
// authorization changes, until destroyed.
class AuthorizationObserver {
public:
    AuthorizationObserver(Dispatch::Executor queue, std::function<void()> onChange);
    ~AuthorizationObserver();
    AuthorizationObserver(const AuthorizationObserver&) = delete;
    AuthorizationObserver& operator=(const AuthorizationObserver&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace CoreBluetooth
