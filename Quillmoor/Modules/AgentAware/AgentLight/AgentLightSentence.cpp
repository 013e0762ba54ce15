/*
 * Builds the sentence around one editable number. The value is read through
 * AgentLightState::greenWindow and so arrives clamped: a stored 2000 shows as 720. An edit comes
 * back through onChange, which stores whole minutes under the key greenWindow reads.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightSentence.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightState.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::shared_ptr<InlineSentence> agentLightSentence(Preferences::Defaults& defaults) {
    auto green = std::make_shared<InlineNumber>(
        std::round(AgentLightState::greenWindow(defaults) / 60), moduleMinutesScale(), localized("Green for"),
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return minutesEditText(minutes); },
        [](const std::string& text) { return minutesFromText(text); });
    // The callback can outlive this call, so it holds the store weakly and drops an edit once the
    // store is gone. shared_from_this needs a store owned by a shared_ptr.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    green->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) store->set(agentLightGreenMinutesKey, static_cast<std::int64_t>(std::llround(minutes)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(green)},
                                            [] { return localized(agentLightSummary); });
}
