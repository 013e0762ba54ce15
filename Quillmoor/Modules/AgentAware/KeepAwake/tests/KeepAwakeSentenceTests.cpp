/*
 * Works the settings sentence as a user would, through its slots on a temporary home's
 * preferences, and checks that both the text and the stored keys follow each edit.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeSentence.h"

namespace {

class KeepAwakeSentenceTest : public ::testing::Test {
protected:
    TempHome home;
    // Declared after the home, and so made after it and destroyed before it.
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(KeepAwakeSentenceTest, TheTextFollowsTheNumberOfLengthsAndWritesItsSettingsBack) {
    auto sentence = keepAwakeSentence(*defaults);
    EXPECT_NE(sentence->plainText().find("The menu offers 3 lengths: 1 hour, 2 hours, and 4 hours. While it's on, "
                                         "the screen stays on."),
              std::string::npos)
        << sentence->plainText();
    auto list = sentence->slotList()[0].asList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->label(0), "Length 1 of 3");
    EXPECT_EQ(list->items()[0]->editText()(90), "1:30");

    // Going down to one keeps the first length, 60, switches to the singular text and stores an
    // integer.
    list->count()->set(1, true);
    EXPECT_NE(sentence->plainText().find("The menu offers 1 length: 1 hour."), std::string::npos)
        << sentence->plainText();
    const auto stored = defaults->arrayForKey("keepAwakeLengths");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Preferences::Array{Preferences::Value(60)});

    sentence->slotList()[2].asChoice()->flip();
    EXPECT_EQ(defaults->stringForKey("keepAwakeScreen"), std::optional<std::string>("canSleep"));
    // A second sentence built from the same store shows that the choice is read back, not just
    // written.
    EXPECT_EQ(keepAwakeSentence(*defaults)->slotList()[2].asChoice()->index(), 1);
}

}  // namespace
