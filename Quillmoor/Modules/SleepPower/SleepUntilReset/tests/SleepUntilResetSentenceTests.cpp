// Before any Qt header: Qt's `slots` keyword macro would break InlineSentence::slots().
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetIcon.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetSentence.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHold.h"

#include <gtest/gtest.h>

namespace {

// The cast gives null when the first value is not an InlineNumber, and at(0) throws when the
// sentence has no values.
std::shared_ptr<InlineNumber> resumeOf(const std::shared_ptr<InlineSentence>& sentence) {
    return std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(0));
}

}  // namespace

TEST(SleepUntilResetSentence, ShowsAndStoresTheResumeTime) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto sentence = sleepUntilResetSentence(*defaults);
    auto resume = resumeOf(sentence);
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->text(), "5 minutes");
    EXPECT_NE(sentence->plainText().find("If none is working 5 minutes after a wake"), std::string::npos) << sentence->plainText();
    EXPECT_TRUE(resume->commit("12"));
    EXPECT_EQ(defaults->value(SleepUntilResetHold::resumeMinutesKey), 12);
    // Text that is not a number is refused and must leave the stored 12 alone, so the read below
    // checks for a lost or zeroed value as well.
    EXPECT_FALSE(resume->commit("soon"));
    EXPECT_EQ(defaults->value(SleepUntilResetHold::resumeMinutesKey), 12);
    // Whole minutes, halves away from zero.
    for (const auto& [value, stored] : std::vector<std::pair<double, long long>>{{12.5, 13}, {2.5, 3}, {2.4, 2}}) {
        // 2.5 must become 3, where rounding halves to even would give 2. 2.4 must become 2, which
        // rules out always rounding up.
        storeResumeMinutes(value, *defaults);
        EXPECT_EQ(defaults->value(SleepUntilResetHold::resumeMinutesKey), stored) << value;
    }
}

TEST(SleepUntilResetSentence, CatalogEntryCarriesSentenceIconAndResumeValue) {
    TempHome home;
    const auto entry = ModuleCatalog::module("sleepUntilReset");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->enabledKey, "sleepUntilResetEnabled");
    ASSERT_TRUE(entry->sentence);
    // The default has to show here although the test above leaves 2 stored, so no value may carry
    // over between tests.
    EXPECT_EQ(resumeOf(entry->sentence(*Preferences::Defaults::standard()))->text(), "5 minutes");
    EXPECT_TRUE(entry->icon == sleepUntilResetIcon());
    ASSERT_EQ(entry->values.size(), 1u);
    // The key is spelled out because stored settings are found by this exact string.
    EXPECT_EQ(entry->values[0].key, "sleepUntilResetResumeMinutes");
    const auto& rows = sleepUntilResetIcon().rows();
    // Stops the test on a wrong row count, before the fixed indexes up to 29 are read.
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[1], "........................iii.....");
    EXPECT_EQ(rows[8], ".........ss...llllll....bb......");
    EXPECT_EQ(rows[17], ".......llnsnnnnnnwiiiinnsdd.....");
    EXPECT_EQ(rows[29], ".........uuunnnnnnnnnnnnuuu.....");
}
