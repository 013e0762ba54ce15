#pragma once

// What a person (or a test) does to the simulated Mac: the hardware and the
// user's own actions. Each call is one transaction; false or `failed` means
// the state directory could not be used.

#include "Platform/Sim/Machine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Sim::Control {

enum class Result { done, unchanged, notFound, invalid, failed };

// Runs `change` as one transaction: what it answers, or failed when the
// state directory cannot be used.
Result run(const std::function<Result(Transaction&)>& change);

Result setLid(LidState lid);
// Plugging in starts charging below 100 %; unplugging stops it.
Result setAdapter(AdapterState adapter);
// 0...100, or none for missing battery telemetry.
Result setBatteryPercent(std::optional<int> percent);
Result setCharging(bool charging);
Result setThermal(Thermal thermal);
// Gives the Mac a MagSafe 3 port or takes it away.
Result setMagSafe3Port(bool present);
// The charger's cable in the MagSafe port (true) or in a USB-C port.
Result setMagSafeCableIn(bool in);
// How many registry services describe the MagSafe 3 port (1-4).
Result setMagSafeServices(int count);
Result setSleepDisabled(bool disabled);
// "major.minor.patch"; takes effect for every process at once.
Result setOSVersion(const std::string& version);
// A root-domain registry property as the next read sees it; none removes
// the override, a null value hides the property.
Result setRootDomainProperty(const std::string& key, std::optional<Json> value);

enum class DisplayKind { builtIn, external, placeholder };
// The new display's identifier (`id` when given and free).
std::optional<uint32_t> addDisplay(DisplayKind kind, std::optional<uint32_t> id = std::nullopt);
Result removeDisplay(uint32_t id);
// `id` mirrors `of`; `of` 0 stops mirroring.
Result mirrorDisplay(uint32_t id, uint32_t of);

struct SleepResult {
    Result result = Result::failed;
    std::string why;  // what kept the Mac awake, when it did not sleep
};
// A software sleep as the Apple menu or `pmset sleepnow` asks for it.
SleepResult sleepNow(std::optional<int32_t> requesterPID = std::nullopt);
// An idle sleep: asks the power clients first, and sleep-preventing
// assertions keep the Mac awake.
SleepResult idleSleep();
// Wakes the Mac; `asleepSeconds` more pass on the clocks that run in sleep.
Result wake(bool full, double asleepSeconds = 0);

// Time passes: every clock moves on by `seconds` (the awake clock only
// while awake). A sleeping Mac wakes at the first scheduled wake within.
Result passTime(double seconds);

// Display sleep on its own (as `pmset displaysleepnow` or the idle timer);
// `invalid` while the system sleeps.
Result setDisplaysAsleep(bool asleep);

// Resets what a reboot resets (lid-sleep flag, assertions, connections,
// power clients, boot time) and keeps the rest.
Result reboot();

struct FailurePoint {
    const char* name;
    int32_t defaultCode;
    const char* what;
};
const std::vector<FailurePoint>& failurePoints();
// Failure points of the application-side stand-ins (notifications, login
// window, display services, event monitors).
const std::vector<FailurePoint>& standInFailurePoints();
const FailurePoint* findFailurePoint(const std::string& name);
// `times` < 0: every call until cleared.
Result injectFailure(const std::string& point, std::optional<int32_t> code, int times = -1);
Result clearFailure(const std::string& point);
Result clearFailures();

}  // namespace Sim::Control
