/*
 * Checks the editable Finish Work sentence against the preferences behind it. One test follows
 * values both ways, from stored minutes to slots and text and from edited slots back to storage;
 * the other checks the step sizes along the two scales. Slot 0 is the wait and slot 1 the longest
 * hold, an order both tests rely on.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkSentence.h"
#include "Quillmoor/Modules/AgentAware/tests/ScaleSteps.h"

namespace {

class FinishWorkSentenceTest : public ::testing::Test {
protected:
    // Declared before `defaults`, so it is in place when the defaults are opened and is destroyed
    // after the fixture lets go of them.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(FinishWorkSentenceTest, ShowsTheStoredLimitsAndWritesThemBack) {
    defaults->set(FinishWorkKeys::waitMinutes, std::int64_t{75});
    defaults->set(FinishWorkKeys::maxHoldMinutes, std::int64_t{10});
    auto sentence = finishWorkSentence(*defaults);
    auto wait = sentence->slotList()[0].asNumber();
    auto hold = sentence->slotList()[1].asNumber();
    ASSERT_TRUE(wait && hold);
    EXPECT_EQ(wait->value(), 75);
    EXPECT_EQ(hold->value(), 30) << "a stored 10 reads as the 30-minute minimum";
    EXPECT_NE(sentence->plainText().find("If they wait on you for 1 hour, 15 minutes, or after 30 minutes at most"),
              std::string::npos)
        << sentence->plainText();
    EXPECT_EQ(wait->editText()(75), "75");
    EXPECT_EQ(hold->editText()(90), "1:30");
    // A comma is read as the decimal mark and the result is rounded: 12.6 becomes 13.
    EXPECT_EQ(wait->parse()("12,6"), std::optional<double>(13));

    hold->set(1000, true);
    EXPECT_EQ(defaults->integerForKey(FinishWorkKeys::maxHoldMinutes.name), 720) << "limited to the scale";
    wait->set(7.4, true);
    EXPECT_EQ(defaults->integerForKey(FinishWorkKeys::waitMinutes.name), 7) << "stored whole";
}

TEST_F(FinishWorkSentenceTest, StepsFollowTheBands) {
    auto sentence = finishWorkSentence(*defaults);
    const auto& waitScale = sentence->slotList()[0].asNumber()->scale();
    const auto& holdScale = sentence->slotList()[1].asNumber()->scale();
    // A band's edge already takes the larger step: 60 on the wait scale moves by 15, and 240 on
    // the hold scale by 60.
    expectSteps({
        {&waitScale, 30, true, 5},    {&waitScale, 60, true, 15},  {&waitScale, 75, false, 15},
        {&holdScale, 120, true, 30},  {&holdScale, 240, true, 60}, {&holdScale, 300, false, 60},
    });
}

}  // namespace
