/*
 * Builds the settings sentence around one number control, which starts from the stored off time
 * and writes each change it reports back to the same preferences, rounded to whole minutes.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenSentence.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::shared_ptr<InlineSentence> agentScreenSentence(Preferences::Defaults& defaults) {
    // Steps of a minute up to 10, then of 5.
    InlineScale scale({1, 30}, {{10, 1}, {30, 5}});
    auto offAfter = std::make_shared<InlineNumber>(
        static_cast<double>(AgentScreenAuto::offMinutes(defaults)), scale, localized("Display off after"),
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return integerText(minutes); },
        [](const std::string& text) { return minutesValueFromText(text); });
    // `defaults` must already be owned by a shared_ptr, or shared_from_this throws. The callback
    // keeps only a weak reference, so it does not extend the store's life, and a change made after
    // the store is gone is dropped.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    offAfter->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock())
            store->set(AgentScreenAuto::offMinutesKey, static_cast<long long>(std::llround(minutes)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(offAfter)},
                                            [] { return localized(agentScreenSummary); });
}
