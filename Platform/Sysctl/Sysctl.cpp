/*
 * Answers a by-name kernel query from the simulated machine's state, giving the last wake time as
 * seconds and microseconds. The name and the buffer size are checked first, so a bad call returns
 * before the transaction and its failure point are reached.
 */
#include "Platform/Sysctl/Sysctl.h"

#include "Platform/Sim/Machine.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace Sysctl {

int sysctlbyname(const std::string& name, void* value, std::size_t* length) {
    if (name != "kern.waketime") {
        errno = ENOENT;
        return -1;
    }
    if (!length || *length < sizeof(TimeValue)) {
        if (length) *length = sizeof(TimeValue);
        errno = ENOMEM;
        return -1;
    }
    bool failed = false;
    std::optional<double> woke;
    const bool ok = Sim::transact([&](Sim::Transaction& t) {
        if (t.takeFailure("sysctl.waketime")) {
            failed = true;
            return;
        }
        woke = t.state.lastWakeWall;
    });
    if (!ok || failed) {
        errno = ENOENT;
        return -1;
    }
    TimeValue tv;
    if (woke) {
        // Rounding down keeps the remainder non-negative: 12.25 gives 12 seconds and 250000
        // microseconds.
        const double whole = std::floor(*woke);
        tv.seconds = static_cast<std::int64_t>(whole);
        tv.microseconds = static_cast<std::int32_t>(std::llround((*woke - whole) * 1e6) % 1000000);
    }
    if (value) std::memcpy(value, &tv, sizeof tv);
    *length = sizeof(TimeValue);
    return 0;
}

}  // namespace Sysctl
