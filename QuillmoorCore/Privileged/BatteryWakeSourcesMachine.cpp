/*
 * Runs one engage or restore request over every given wake source, each with its own IO and store,
 * and merges the results into one.
 */
#include "QuillmoorCore/Privileged/BatteryWakeSourcesMachine.h"

namespace BatteryWakeSourcesMachine {

HelperSettingResult handle(int64_t request, const std::vector<Source>& sources) {
    // Checked up front, so an unknown request is answered invalidRequest even when the source list
    // is empty.
    if (request != static_cast<int64_t>(HelperSettingRequest::engage) &&
        request != static_cast<int64_t>(HelperSettingRequest::restore)) {
        return HelperSettingResult::invalidRequest;
    }
    const HelperSettingMachine::Target<BatteryWakeSource> off = [](const BatteryWakeSource& current) {
        return std::optional<BatteryWakeSource>(current.off());
    };
    std::vector<HelperSettingResult> results;
    // There is no early exit: a source that fails does not keep the next one from being handled.
    // Both pointers of a source must be set.
    for (const auto& source : sources) {
        results.push_back(HelperSettingMachine::handle(request, *source.io, *source.store, off));
    }
    return combinedResult(results);
}

}  // namespace BatteryWakeSourcesMachine
