/*
 * Checks the settings sentence of the fan boost module: how its speed reads, what typed text it
 * accepts and what it stores. Each test that touches preferences works in a fresh temporary home,
 * so an unset speed reads as full speed. The last test checks that the module catalog offers the
 * same sentence, icon and preference key.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostIcon.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostSentence.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <gtest/gtest.h>

namespace {

// The speed is the sentence's first value. The result is null if that value is not a number field,
// and at() throws if there are no values.
std::shared_ptr<InlineNumber> speedOf(const std::shared_ptr<InlineSentence>& sentence) {
    return std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(0));
}

TEST(FanBoostSentence, ShowsAndStoresTheSpeed) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto sentence = fanBoostSentence(*defaults);
    auto speed = speedOf(sentence);
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->text(), "full speed");
    // Searching backwards from position 0 makes this a prefix test, so the rest of the sentence
    // may change freely.
    EXPECT_EQ(sentence->plainText().rfind("While the lid is closed, the fans run at full speed. macOS's own heat protection", 0), 0u)
        << sentence->plainText();

    EXPECT_TRUE(speed->commit(" 85 %"));
    EXPECT_EQ(defaults->integerForKey("fanBoostSpeed"), 85);
    // Text without a number is refused and the stored 85 stays.
    EXPECT_FALSE(speed->commit("fast"));
    EXPECT_EQ(defaults->integerForKey("fanBoostSpeed"), 85);

    defaults->set("fanBoostSpeed", 70);
    // The sentence is built anew after each direct write, so the text comes from the stored value
    // and not from an earlier field.
    EXPECT_EQ(speedOf(fanBoostSentence(*defaults))->text(), "70% speed");
    defaults->set("fanBoostSpeed", 10);  // read limited to the range
    EXPECT_EQ(speedOf(fanBoostSentence(*defaults))->text(), "30% speed");
}

TEST(FanBoostSentence, SpeedTexts) {
    EXPECT_EQ(fanBoostSpeedText(100), "full speed");
    // Values above 100 read as full speed, not as a percentage.
    EXPECT_EQ(fanBoostSpeedText(120), "full speed");
    EXPECT_EQ(fanBoostSpeedText(30), "30% speed");
    // Percent signs and spaces are dropped at both ends before the number is read.
    EXPECT_EQ(fanBoostSpeedFromText("%85% "), 85.0);
    EXPECT_EQ(fanBoostSpeedFromText("abc"), std::nullopt);
    EXPECT_EQ(fanBoostSpeedFromText(""), std::nullopt);
}

TEST(FanBoostSentence, CatalogEntryCarriesSentenceIconAndSpeedValue) {
    TempHome home;
    const auto entry = ModuleCatalog::module("fanBoost");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->enabledKey, "fanBoostEnabled");
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(speedOf(entry->sentence(*Preferences::Defaults::standard()))->text(), "full speed");
    EXPECT_TRUE(entry->icon == fanBoostIcon());
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_EQ(entry->values[0].key, "fanBoostSpeed");
}

}  // namespace
