#pragma once

// What the process learns about the machine: thermal state and the
// operating-system version of the simulated Mac.

#include "Platform/Sim/Events.h"

#include <functional>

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

// NSProcessInfoThermalStateDidChangeNotification, delivered on `queue`.
class ThermalStateObserver {
public:
    ThermalStateObserver(Sim::Executor queue, std::function<void()> onChange);

private:
    Sim::KindObserver observer_;
};

}  // namespace Foundation
