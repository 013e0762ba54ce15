/*
 * Builds the settings sentence with two editable numbers, the wait limit and the maximum time.
 * They start from the limits as fromDefaults reads them, and each edit goes back through the
 * matching store function. The limits are read once, while the sentence is built.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkSentence.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkModule.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::shared_ptr<InlineSentence> finishWorkSentence(Preferences::Defaults& defaults) {
    const auto limits = FinishWorkLimits::fromDefaults(defaults);
    // The preferences must already be owned by a shared_ptr, or shared_from_this throws. The
    // handlers keep only this weak reference, so an edit made after the store is gone is dropped.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();

    // Limits are in seconds and the control works in minutes: 900 shows as 15. A stored 0 shows as
    // 5 and stays 0 in the store until an edit.
    auto wait = std::make_shared<InlineNumber>(
        std::round(limits.waitLimit / 60), InlineScale({5, 120}, {{60, 5}, {120, 15}}), localized("Wait limit"),
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return integerText(minutes); },
        [](const std::string& text) { return minutesValueFromText(text); });
    wait->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) FinishWorkLimits::storeWaitMinutes(minutes, *store);
    };

    // The range must match the bounds in fromDefaults; a wider one would let the user pick a value
    // that reads back differently.
    auto hold = std::make_shared<InlineNumber>(
        std::round(limits.maxHold / 60), InlineScale({30, 720}, {{240, 30}, {720, 60}}), localized("Maximum time"),
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return minutesEditText(minutes); },
        [](const std::string& text) { return minutesFromText(text); });
    hold->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) FinishWorkLimits::storeMaxHoldMinutes(minutes, *store);
    };

    return std::make_shared<InlineSentence>(localized(finishWorkSummary),
                                            std::vector<InlineSlot>{InlineSlot::number(wait), InlineSlot::number(hold)});
}
