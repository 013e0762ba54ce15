/*
 * Builds the inline control for the fan speed and converts its value to and from text. The number
 * starts from the stored setting, and each change is written back to the same store as a whole
 * percent.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostSentence.h"

#include <cmath>

#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostPolicy.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::string fanBoostSpeedText(double percent) {
    // Rounds before comparing, so 99.5 already reads as full speed while 99.4 does not.
    if (std::llround(percent) >= 100) return localized("full speed");
    return localizedFormat("%@ speed", {percentText(percent)});
}

std::optional<double> fanBoostSpeedFromText(const std::string& text) { return parsePercentText(text); }

std::shared_ptr<InlineSentence> fanBoostSentence(Preferences::Defaults& defaults) {
    auto speed = std::make_shared<InlineNumber>(
        static_cast<double>(fanBoostSpeed(defaults)), InlineScale({30, 100}, 10), localized("Fan speed"),
        [](double percent) { return fanBoostSpeedText(percent); }, [](double percent) { return integerText(percent); },
        [](const std::string& text) { return fanBoostSpeedFromText(text); });
    // The callback lives as long as the control, so it holds the store weakly and drops a change
    // once the store is gone. shared_from_this() needs defaults to be owned by a shared_ptr
    // already; otherwise it throws std::bad_weak_ptr.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    speed->onChange = [weakDefaults](double percent) {
        if (auto store = weakDefaults.lock()) store->set(fanBoostSpeedKey, static_cast<std::int64_t>(std::llround(percent)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(speed)},
                                            [] { return localized(fanBoostSummary); });
}
