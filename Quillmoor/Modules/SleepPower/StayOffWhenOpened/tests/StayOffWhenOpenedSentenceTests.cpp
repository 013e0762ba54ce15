// Stay Off When Opened's settings sentence: the choice of what stays off and
// the way to Login Items while a restore waits for the helper's approval.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

// Builds the sentence of the "stayOffWhenOpened" catalog entry under different preferences,
// journal records and helper states, and checks which control and text it carries. SetUp copies
// the shared module environment and then swaps three of its hooks for ones that read status or
// append to users and guides; TearDown puts the copy back. A test first sets the stored
// preferences, the journal record and status as it needs them, and only then calls sentence().
// What a choice in the sentence sets off is read from the stored preferences or from the two
// recording lists.
class StayOffWhenOpenedSentence : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        // The environment is handed out by reference and outlives the test, so the copy has to be
        // taken before the hooks change. The new hooks capture this and would point at a destroyed
        // fixture if they stayed in place.
        saved = builtInModuleEnvironment();
        auto& env = builtInModuleEnvironment();
        // Status is read when the hook is called, so a test can still change it after SetUp.
        env.helperRegistrationStatus = [this] { return status; };
        env.addHelperUser = [this](const std::string& module) { users.push_back(module); };
        env.openPermissionGuide = [this](PermissionGuidePane pane, const std::string& reason) { guides.emplace_back(pane, reason); };
    }
    void TearDown() override { builtInModuleEnvironment() = saved; }
    std::shared_ptr<InlineSentence> sentence() {
        const auto entry = ModuleCatalog::module("stayOffWhenOpened");
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_TRUE(entry && entry->sentence);
        return entry->sentence(*Preferences::Defaults::standard());
    }
    // Writes the record the policy holds after a confirmed lid and power request, which means a
    // restore is owed once the module is off. A failed ASSERT here leaves only this function; a
    // caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    void recordChange() {
        ASSERT_TRUE(RestoreJournal::make(Preferences::Defaults::standard())->record("stayOffWhenOpened", StayOffWhenOpenedRecord{1, true, 1}));
    }

    TempHome home;
    BuiltInModuleEnvironment saved;
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::vector<std::string> users;
    std::vector<std::pair<PermissionGuidePane, std::string>> guides;
};

TEST_F(StayOffWhenOpenedSentence, TheChoiceShowsAndStoresWhatStaysOff) {
    auto defaults = Preferences::Defaults::standard();
    for (bool lidOnly : {false, true}) {
        SCOPED_TRACE(lidOnly);
        defaults->set("stayOffWhenOpenedLidOnly", lidOnly);
        const auto s = sentence();
        ASSERT_EQ(s->values().size(), 1u);
        // The control's type tells the two sentences apart: an InlineChoice for the normal one, an
        // InlinePicker for the one that leads to Login Items.
        auto choice = std::dynamic_pointer_cast<InlineChoice>(s->values()[0]);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->accessibilityLabel(), "What stays off");
        EXPECT_EQ(s->plainText(), std::string("When your Mac is shut down, ") + (lidOnly ? "opening the lid" : "opening the lid or connecting power") +
                                      " no longer turns it on. Press the power button to start it. With Always On While Plugged In on, "
                                      "connecting power still starts it, so a home Mac whose battery ran out comes back on the charger. "
                                      "Turn the module off and your own startup setting comes back; turn it off before you delete "
                                      "Quillmoor. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID "
                                      "or your password.");
        // Index 0 stores false and index 1 stores true, so each pass picks the option that is not
        // showing. With lidOnly false it selects 1 and the key must become true.
        choice->select(lidOnly ? 0 : 1, true);
        EXPECT_EQ(defaults->boolForKey("stayOffWhenOpenedLidOnly"), !lidOnly);
    }
}

TEST_F(StayOffWhenOpenedSentence, ARestoreWaitingForApprovalLeadsToLoginItems) {
    // The enabled key is not set in this test, and the sentence then reads as it does for a module
    // that is off.
    recordChange();
    status = HelperRegistrationStatus::requiresApproval;
    const auto s = sentence();
    ASSERT_EQ(s->values().size(), 1u);
    auto picker = std::dynamic_pointer_cast<InlinePicker>(s->values()[0]);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->accessibilityLabel(), "Allow Quillmoor in Login Items");
    EXPECT_EQ(s->plainText(),
              "Your own startup setting comes back once you allow Quillmoor in Login Items. macOS asks for this once. When your Mac is "
              "shut down, Stay Off When Opened keeps opening the lid or connecting power from turning it on; press the power button to "
              "start it.");
    // Starts empty, so a callback that never runs fails the comparison below. The callback also
    // has to run before choose() returns, because the title is checked right after.
    std::optional<std::string> shown;
    picker->choose(nullptr, [&](std::optional<std::string> title) { shown = title; });
    EXPECT_EQ(shown, "Login Items");
    // Choosing does two things: it names the module as a user of the helper, and it opens the
    // approval guide exactly once.
    EXPECT_EQ(users, std::vector<std::string>{"stayOffWhenOpened"});
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0].first, PermissionGuidePane::helperApproval);
    EXPECT_EQ(guides[0].second, "Quillmoor needs this once to change how your Mac starts up.");
}

// The Login Items sentence is only for a restore that waits on approval.
TEST_F(StayOffWhenOpenedSentence, OtherwiseTheChoiceStays) {
    // The picker needs three things together: the module off, a change on record and the helper
    // waiting for approval. Each case breaks exactly one of them, so a failure points at the
    // condition that was dropped.
    struct Case {
        const char* name;
        bool enabled, recorded;
        HelperRegistrationStatus status;
    };
    for (const Case& c : {Case{"module on", true, true, HelperRegistrationStatus::requiresApproval},
                          Case{"nothing owed", false, false, HelperRegistrationStatus::requiresApproval},
                          Case{"helper ready", false, true, HelperRegistrationStatus::enabled}}) {
        SCOPED_TRACE(c.name);
        Preferences::Defaults::standard()->set("stayOffWhenOpenedEnabled", c.enabled);
        // The cases share one journal, so "nothing owed" has to remove the record that "module on"
        // wrote before it. The wrapper ends the test when recordChange() fails.
        if (c.recorded) ASSERT_NO_FATAL_FAILURE(recordChange());
        else RestoreJournal::make(Preferences::Defaults::standard())->remove("stayOffWhenOpened");
        status = c.status;
        const auto s = sentence();
        ASSERT_EQ(s->values().size(), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<InlineChoice>(s->values()[0]));
    }
}

}  // namespace
