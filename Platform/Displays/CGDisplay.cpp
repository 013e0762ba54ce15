#include "Platform/Displays/CGDisplay.h"

#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <optional>

namespace CG {

namespace {

std::optional<Sim::DisplayRecord> onlineDisplay(CGDirectDisplayID id, std::vector<Sim::DisplayRecord>* all = nullptr) {
    std::optional<Sim::DisplayRecord> found;
    // Reads, without the machine's lock (an armed failure point takes it).
    Sim::readTransact([&](Sim::Transaction& tx) {
        auto list = tx.state.onlineDisplays();
        for (auto& d : list)
            if (d.id == id) found = d;
        if (all) *all = list;
    });
    return found;
}

}  // namespace

CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount) {
    if (!displayCount) return kCGErrorIllegalArgument;
    CGError rc = kCGErrorFailure;
    Sim::readTransact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("displays.list")) {
            rc = *code;
            return;
        }
        auto list = tx.state.onlineDisplays();
        if (!onlineDisplays) {
            *displayCount = uint32_t(list.size());
        } else {
            uint32_t n = std::min<uint32_t>(maxDisplays, uint32_t(list.size()));
            for (uint32_t i = 0; i < n; ++i) onlineDisplays[i] = list[i].id;
            *displayCount = n;
        }
        rc = kCGErrorSuccess;
    });
    if (rc != kCGErrorSuccess) *displayCount = 0;
    return rc;
}

boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display) {
    auto d = onlineDisplay(display);
    return d && d->builtIn ? 1 : 0;
}

CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display) {
    std::vector<Sim::DisplayRecord> all;
    auto d = onlineDisplay(display, &all);
    if (!d || d->mirrors == 0) return kCGNullDirectDisplay;
    // Mirroring a display that is not online mirrors nothing.
    bool targetOnline = std::any_of(all.begin(), all.end(), [&](auto& o) { return o.id == d->mirrors; });
    return targetOnline ? d->mirrors : kCGNullDirectDisplay;
}

uint32_t CGDisplayVendorNumber(CGDirectDisplayID display) {
    auto d = onlineDisplay(display);
    return d ? d->vendor : 0;
}

uint32_t CGDisplayModelNumber(CGDirectDisplayID display) {
    auto d = onlineDisplay(display);
    return d ? d->model : 0;
}

ScreenParametersObserver::ScreenParametersObserver(Sim::Executor queue, std::function<void()> onChange)
    : observer_("displays", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}

}  // namespace CG
