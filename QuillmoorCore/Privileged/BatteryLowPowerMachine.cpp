/*
 * Serves low power mode requests by running HelperSettingMachine on one or two power profiles and
 * translating its results into BatteryLowPowerResult. The handle function picks the profiles,
 * engageProfile supplies the target mode, and combinedResult merges two profiles into one answer
 * before the translation. No state is kept here: the IO and the backup store of each profile come
 * from the caller.
 */
#include "QuillmoorCore/Privileged/BatteryLowPowerMachine.h"

// Two cases have no namesake on the other side: alreadyAtTarget becomes alreadyOn, and refused is
// folded into failed. The return after the switch covers a number that is no enumerator.
BatteryLowPowerResult batteryLowPowerResult(HelperSettingResult result) {
    switch (result) {
        case HelperSettingResult::engaged: return BatteryLowPowerResult::engaged;
        case HelperSettingResult::alreadyAtTarget: return BatteryLowPowerResult::alreadyOn;
        case HelperSettingResult::restored: return BatteryLowPowerResult::restored;
        case HelperSettingResult::nothingToRestore: return BatteryLowPowerResult::nothingToRestore;
        case HelperSettingResult::keptUserChange: return BatteryLowPowerResult::keptUserChange;
        case HelperSettingResult::unsupported: return BatteryLowPowerResult::unsupported;
        case HelperSettingResult::failed: return BatteryLowPowerResult::failed;
        case HelperSettingResult::invalidRequest: return BatteryLowPowerResult::invalidRequest;
        case HelperSettingResult::refused: return BatteryLowPowerResult::failed;
    }
    return BatteryLowPowerResult::failed;
}

std::string_view caseName(BatteryLowPowerResult result) {
    switch (result) {
        case BatteryLowPowerResult::engaged: return "engaged";
        case BatteryLowPowerResult::alreadyOn: return "alreadyOn";
        case BatteryLowPowerResult::restored: return "restored";
        case BatteryLowPowerResult::nothingToRestore: return "nothingToRestore";
        case BatteryLowPowerResult::keptUserChange: return "keptUserChange";
        case BatteryLowPowerResult::unsupported: return "unsupported";
        case BatteryLowPowerResult::failed: return "failed";
        case BatteryLowPowerResult::invalidRequest: return "invalidRequest";
    }
    return "unknown";
}

namespace BatteryLowPowerMachine {
namespace {

// Keeps the key that was read and changes only the value, so a profile listed under powermode is
// engaged under powermode.
HelperSettingResult engageProfile(BatteryPowerModeIO& io, BatteryLowPowerBackupStore& store) {
    return HelperSettingMachine::engage<BatteryPowerMode>(
        io, store, [](const BatteryPowerMode& current) { return std::optional<BatteryPowerMode>(current.lowPower()); });
}

}  // namespace

BatteryLowPowerResult handle(int64_t request, BatteryPowerModeIO& io, BatteryLowPowerBackupStore& store,
                             BatteryPowerModeIO* adapterIO, BatteryLowPowerBackupStore* adapterStore) {
    // One pointer without the other counts as no adapter at all.
    const bool withAdapter = adapterIO && adapterStore;
    switch (request) {
        case static_cast<int64_t>(BatteryLowPowerRequest::engage):
            return batteryLowPowerResult(engageProfile(io, store));
        case static_cast<int64_t>(BatteryLowPowerRequest::restore): {
            // Both profiles are tried even when the first one fails; without the adapter pair the
            // battery alone decides the answer.
            std::vector<HelperSettingResult> results{HelperSettingMachine::restore(io, store)};
            if (withAdapter) results.push_back(HelperSettingMachine::restore(*adapterIO, *adapterStore));
            return batteryLowPowerResult(combinedResult(results));
        }
        case static_cast<int64_t>(BatteryLowPowerRequest::engageWithAdapter): {
            if (!withAdapter) return BatteryLowPowerResult::invalidRequest;
            const auto battery = engageProfile(io, store);
            // A failed battery profile ends the request before the adapter is touched. Other
            // outcomes, unsupported among them, still go on to the adapter.
            if (battery == HelperSettingResult::failed) return BatteryLowPowerResult::failed;
            return batteryLowPowerResult(combinedResult({battery, engageProfile(*adapterIO, *adapterStore)}));
        }
        default:
            return BatteryLowPowerResult::invalidRequest;
    }
}

}  // namespace BatteryLowPowerMachine
