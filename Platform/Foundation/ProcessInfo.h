#pragma once

// What the process learns about the machine and about processes: thermal
// state, the operating-system version of the simulated Mac, and the
// executables processes run.

#include "Platform/Sim/Events.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace Foundation {

// NSProcessInfoThermalState raw values.
enum class ProcessInfoThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The thermal state's raw value now.
int processThermalState();

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    auto operator<=>(const OperatingSystemVersion&) const = default;
};
OperatingSystemVersion operatingSystemVersion();
bool isOperatingSystemAtLeastVersion(OperatingSystemVersion version);

// The executable this process runs; nothing when the system will not say.
std::optional<std::filesystem::path> executablePath();
// The executable another running process runs (the program it started
// from, even when that file was replaced since); nothing when it is gone
// or not ours to look at.
std::optional<std::filesystem::path> executablePath(pid_t pid);

// NSProcessInfo.isLowPowerModeEnabled: Low Power Mode of the power profile in use.
bool isLowPowerModeEnabled();

// NSProcessInfoPowerStateDidChangeNotification, delivered on `queue` each
// time Low Power Mode turns on or off (by pmset, System Settings, or a move
// between battery and AC whose profiles differ).
class PowerStateObserver {
public:
    PowerStateObserver(Sim::Executor queue, std::function<void()> onChange);

private:
    struct Last;
    std::shared_ptr<Last> last_;
    Sim::KindObserver profiles_;
    Sim::KindObserver source_;
};

// NSProcessInfoThermalStateDidChangeNotification, delivered on `queue`.
class ThermalStateObserver {
public:
    ThermalStateObserver(Sim::Executor queue, std::function<void()> onChange);

private:
    Sim::KindObserver observer_;
};

}  // namespace Foundation
