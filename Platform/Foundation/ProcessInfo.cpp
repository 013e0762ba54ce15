#include "Platform/Foundation/ProcessInfo.h"

#include "Platform/Sim/Machine.h"

#include <cstdio>

namespace Foundation {

int processThermalState() {
    int state = 0;
    Sim::transact([&](Sim::Transaction& tx) { state = int(tx.state.thermal); });
    return state;
}

OperatingSystemVersion operatingSystemVersion() {
    OperatingSystemVersion v;
    Sim::transact([&](Sim::Transaction& tx) {
        std::sscanf(tx.state.osVersion.c_str(), "%d.%d.%d", &v.majorVersion, &v.minorVersion, &v.patchVersion);
    });
    return v;
}

bool isOperatingSystemAtLeastVersion(OperatingSystemVersion version) { return operatingSystemVersion() >= version; }

ThermalStateObserver::ThermalStateObserver(Sim::Executor queue, std::function<void()> onChange)
    : observer_("thermal", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}

}  // namespace Foundation
