/*
 * Turns setting results into text and folds several of them into one. The fold ranks problems
 * above successes, so a request that changed several settings still reports a failure when only
 * one of them failed. Both functions work from their argument alone and keep no state.
 */
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <algorithm>

std::string_view caseName(HelperSettingResult result) {
    switch (result) {
        case HelperSettingResult::engaged: return "engaged";
        case HelperSettingResult::alreadyAtTarget: return "alreadyAtTarget";
        case HelperSettingResult::restored: return "restored";
        case HelperSettingResult::nothingToRestore: return "nothingToRestore";
        case HelperSettingResult::keptUserChange: return "keptUserChange";
        case HelperSettingResult::unsupported: return "unsupported";
        case HelperSettingResult::failed: return "failed";
        case HelperSettingResult::invalidRequest: return "invalidRequest";
        case HelperSettingResult::refused: return "refused";
    }
    return "unknown";
}

// Rank decides, not position in the list: {engaged, failed, refused} gives failed. An empty list
// counts as an invalid request.
HelperSettingResult combinedResult(const std::vector<HelperSettingResult>& results) {
    auto has = [&](HelperSettingResult wanted) {
        return std::find(results.begin(), results.end(), wanted) != results.end();
    };
    if (results.empty() || has(HelperSettingResult::invalidRequest)) return HelperSettingResult::invalidRequest;
    if (has(HelperSettingResult::failed)) return HelperSettingResult::failed;
    if (has(HelperSettingResult::refused)) return HelperSettingResult::refused;
    // With no problem left, the first match in this order wins, so {nothingToRestore, restored}
    // gives restored.
    for (auto preferred : {HelperSettingResult::engaged, HelperSettingResult::restored,
                           HelperSettingResult::keptUserChange, HelperSettingResult::alreadyAtTarget,
                           HelperSettingResult::nothingToRestore, HelperSettingResult::unsupported}) {
        if (has(preferred)) return preferred;
    }
    return HelperSettingResult::invalidRequest;
}
