#include "Platform/Foundation/ProcessInfo.h"

#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace Foundation {

int processThermalState() {
    int state = 0;
    Sim::readTransact([&](Sim::Transaction& tx) { state = int(tx.state.thermal); });
    return state;
}

OperatingSystemVersion operatingSystemVersion() {
    OperatingSystemVersion v;
    Sim::readTransact([&](Sim::Transaction& tx) {
        std::sscanf(tx.state.osVersion.c_str(), "%d.%d.%d", &v.majorVersion, &v.minorVersion, &v.patchVersion);
    });
    return v;
}

bool isOperatingSystemAtLeastVersion(OperatingSystemVersion version) { return operatingSystemVersion() >= version; }

bool isLowPowerModeEnabled() {
    bool on = false;
    Sim::readTransact([&](Sim::Transaction& tx) { on = Tools::lowPowerModeIn(tx.state); });
    return on;
}

// Both messages may come for one change, and a change of power source often
// changes nothing: only a new reading is told.
struct PowerStateObserver::Last {
    std::mutex mutex;
    bool on = false;
    bool tellIfChanged() {
        const bool now = isLowPowerModeEnabled();
        std::lock_guard lock(mutex);
        if (now == on) return false;
        on = now;
        return true;
    }
};

PowerStateObserver::PowerStateObserver(Sim::Executor queue, std::function<void()> onChange)
    : last_([] {
          auto last = std::make_shared<Last>();
          last->on = isLowPowerModeEnabled();
          return last;
      }()),
      profiles_(Tools::powerStateEventKind, Sim::Executor(),
                [last = last_, queue, onChange](const Sim::Event&) {
                    if (last->tellIfChanged()) Sim::runOn(queue, onChange);
                }),
      source_("powerSource", Sim::Executor(), [last = last_, queue, onChange](const Sim::Event&) {
          if (last->tellIfChanged()) Sim::runOn(queue, onChange);
      }) {}

ThermalStateObserver::ThermalStateObserver(Sim::Executor queue, std::function<void()> onChange)
    : observer_("thermal", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}

namespace {

std::optional<std::filesystem::path> readExecutableLink(const std::string& link) {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink(link, ec).string();
    if (ec || path.empty()) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return std::filesystem::path(path);
}

}  // namespace

std::optional<std::filesystem::path> executablePath() {
    // A process's executable is fixed at its start; the link is read once
    // (reading it walks /proc, and the bundle's paths are asked for often).
    // Kept for the process, exit included: threads may still ask then.
    static const auto* path = new std::optional<std::filesystem::path>(readExecutableLink("/proc/self/exe"));
    return *path;
}

std::optional<std::filesystem::path> executablePath(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    return readExecutableLink("/proc/" + std::to_string(pid) + "/exe");
}

}  // namespace Foundation
