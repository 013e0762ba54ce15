/*
 * Checks the settings sentence against the module catalog and the stored preferences. Choices are
 * picked or settings changed from outside, and the tests then read the template, the filled-in
 * text and the stored values. Slot 0 is the external display choice and slot 1 the delay, an order
 * the catalog's values share.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

namespace {
std::shared_ptr<InlineChoice> choiceOf(const InlineSentence& sentence, size_t slot) { return sentence.slotList()[slot].asChoice(); }
}  // namespace

#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseIcon.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseSentence.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

class PasswordAfterCloseSentenceTest : public ::testing::Test {
protected:
    // Returns a reference into the shared catalog. A missing entry throws, which fails the test
    // instead of returning a dangling reference.
    const QuillModule& module() const {
        for (const auto& e : ModuleCatalog::shared().modules)
            if (e.id == "passwordAfterClose") return e;
        throw std::runtime_error("no entry");
    }
    // Declared before defaults because members are built in this order, so the temporary home is
    // in place when the preferences are opened.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(PasswordAfterCloseSentenceTest, TheDefaultsReadTheCatalogSummary) {
    auto sentence = module().sentence(*defaults);
    // With nothing stored both choices are at index 0, so the catalog's summary has to match that
    // template word for word.
    EXPECT_EQ(sentence->templateText(), module().summarySource);
    EXPECT_EQ(choiceOf(*sentence, 0)->options(),
              (std::vector<std::string>{"with no external display connected", "even with an external display connected"}));
    EXPECT_EQ(choiceOf(*sentence, 0)->accessibilityLabel(), "External display");
    EXPECT_EQ(choiceOf(*sentence, 1)->options(), (std::vector<std::string>{"at once", "after your usual delay"}));
    EXPECT_EQ(choiceOf(*sentence, 1)->accessibilityLabel(), "When it locks");
    // The first 95 characters end right after "and", which covers both filled-in choices.
    EXPECT_EQ(sentence->plainText().substr(0, 95),
              "When you close the lid with no external display connected, Quillmoor locks your Mac at once and");
}

TEST_F(PasswordAfterCloseSentenceTest, ChoicesStoreTheirSettingAndPickTheTemplate) {
    auto sentence = passwordAfterCloseSentence(*defaults);
    // Passing true runs onChange, which is what stores the setting.
    choiceOf(*sentence, 1)->select(1, true);
    EXPECT_TRUE(defaults->boolForKey("passwordAfterCloseUsualDelay"));
    // The text is cut at 87 characters, in the middle of "usual".
    EXPECT_EQ(sentence->plainText().substr(0, 87),
              "When you close the lid with no external display connected, your Mac locks after your us");
    EXPECT_NE(sentence->templateText().find("closing the lid changes nothing"), std::string::npos);

    choiceOf(*sentence, 0)->select(1, true);
    EXPECT_TRUE(defaults->boolForKey("passwordAfterCloseWithExternalDisplay"));
    // The display part must be gone, since it would contradict the option just picked.
    EXPECT_EQ(sentence->templateText().find("closing the lid changes nothing"), std::string::npos);

    // Changed elsewhere: a reload shows the stored values.
    defaults->set("passwordAfterCloseUsualDelay", false);
    defaults->set("passwordAfterCloseWithExternalDisplay", false);
    sentence->reload();
    EXPECT_EQ(choiceOf(*sentence, 0)->index(), 0);
    EXPECT_EQ(choiceOf(*sentence, 1)->index(), 0);
}

TEST_F(PasswordAfterCloseSentenceTest, TheCatalogEntryCarriesIconValuesAndTheHelperTurnOn) {
    EXPECT_EQ(module().icon, passwordAfterCloseIcon());
    EXPECT_EQ(passwordAfterCloseIcon().width(), 32);
    EXPECT_EQ(passwordAfterCloseIcon().height(), 32);
    // The size is asserted first because the lines below index into values.
    ASSERT_EQ(module().values.size(), 2u);
    EXPECT_EQ(module().values[0].key, "passwordAfterCloseWithExternalDisplay");
    EXPECT_EQ(module().values[1].key, "passwordAfterCloseUsualDelay");
    EXPECT_TRUE(module().walkthroughOnEnable);
    EXPECT_EQ(module().walkthrough.size(), 2u);
}

}  // namespace
