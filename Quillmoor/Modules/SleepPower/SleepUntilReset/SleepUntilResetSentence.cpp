// Before any Qt header: Qt's `slots` keyword macro would break InlineSentence::slots().
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetSentence.h"

#include <cmath>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHold.h"

// Sets no bounds of its own; the 1 to 30 range comes from the scale of the number that calls it.
void storeResumeMinutes(double value, Preferences::Defaults& defaults) {
    defaults.set(SleepUntilResetHold::resumeMinutesKey, static_cast<std::int64_t>(std::llround(value)));
}

// The stored minutes are read once, while the sentence is built. After that, values flow only from
// the number to the store.
std::shared_ptr<InlineSentence> sleepUntilResetSentence(Preferences::Defaults& defaults) {
    // Steps of a minute up to 10, then of 5.
    InlineScale scale({1, 30}, {{10, 1}, {30, 5}});
    auto resume = std::make_shared<InlineNumber>(
        static_cast<double>(SleepUntilResetHold::resumeMinutes(defaults)), scale, localized("Time to start working again"),
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return integerText(minutes); },
        [](const std::string& text) { return minutesValueFromText(text); });
    // shared_from_this needs the defaults to be owned by a shared_ptr already. The weak pointer
    // keeps the callback from extending the store's life, and an edit made after the store is gone
    // is dropped.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    resume->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) storeResumeMinutes(minutes, *store);
    };
    // The summary is passed as a closure, so its text is looked up when the closure runs, not
    // fixed here.
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(resume)},
                                            [] { return localized(sleepUntilResetSummary); });
}
