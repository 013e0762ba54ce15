/*
 * Builds the settings sentence from the two stored times and writes edits back. The cohort's
 * readers give seconds already limited to their ranges, so each number starts as whole minutes
 * inside its scale. An edit leaves the number through its change callback and reaches the
 * preferences through the cohort's writers.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsSentence.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::shared_ptr<InlineSentence> finishJobsSentence(Preferences::Defaults& defaults) {
    // The callbacks hold the store weakly, so a number that outlives it drops the edit instead of
    // keeping the store alive.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();

    auto grace = std::make_shared<InlineNumber>(
        std::round(FinishJobsCohort::graceSeconds(defaults) / 60), InlineScale({1, 30}, {{10, 1}, {30, 5}}),
        localized("Time before sleep"), [](double minutes) { return minutesText(minutes); },
        [](double minutes) { return integerText(minutes); }, [](const std::string& text) { return minutesValueFromText(text); });
    grace->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) FinishJobsCohort::storeGraceMinutes(minutes, *store);
    };

    // The scale's 30 to 720 must stay equal to the reader's limits, because the writer stores what
    // it is given without limiting it.
    auto hold = std::make_shared<InlineNumber>(
        std::round(FinishJobsCohort::maxHoldSeconds(defaults) / 60), InlineScale({30, 720}, {{240, 30}, {720, 60}}),
        localized("Maximum time"), [](double minutes) { return minutesText(minutes); },
        [](double minutes) { return minutesEditText(minutes); }, [](const std::string& text) { return minutesFromText(text); });
    hold->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) FinishJobsCohort::storeMaxHoldMinutes(minutes, *store);
    };

    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(grace), InlineSlot::number(hold)},
                                            [] { return localized(finishJobsSummary); });
}
