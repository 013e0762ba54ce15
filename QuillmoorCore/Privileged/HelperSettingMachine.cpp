#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <algorithm>

HelperSettingResult combinedResult(const std::vector<HelperSettingResult>& results) {
    auto has = [&](HelperSettingResult wanted) {
        return std::find(results.begin(), results.end(), wanted) != results.end();
    };
    if (results.empty() || has(HelperSettingResult::invalidRequest)) return HelperSettingResult::invalidRequest;
    if (has(HelperSettingResult::failed)) return HelperSettingResult::failed;
    if (has(HelperSettingResult::refused)) return HelperSettingResult::refused;
    for (auto preferred : {HelperSettingResult::engaged, HelperSettingResult::restored,
                           HelperSettingResult::keptUserChange, HelperSettingResult::alreadyAtTarget,
                           HelperSettingResult::nothingToRestore, HelperSettingResult::unsupported}) {
        if (has(preferred)) return preferred;
    }
    return HelperSettingResult::invalidRequest;
}
