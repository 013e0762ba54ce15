/*
 * Checks the module's catalog entry and settings sentence against a faked module environment.
 * SetUp replaces hooks in the shared environment with lambdas that answer from the fixture's port
 * and status and record calls in users and guides. The tests change those fields and look at what
 * the entry then reports or does.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightSentence.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<InlineNumber> greenOf(const std::shared_ptr<InlineSentence>& sentence) {
    // A first value of another kind gives null here instead of a wrong cast.
    return std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(0));
}

// The module environment as a test sets it, put back afterwards.
class AgentLightEntryTest : public ::testing::Test {
public:
    void SetUp() override {
        saved = builtInModuleEnvironment();
        auto& env = builtInModuleEnvironment();
        env.magSafe3Port.reset();
        // The lambdas read the fields when called, so a test can still change port or status after
        // SetUp.
        env.hasMagSafe3Port = [this] { return port; };
        env.helperRegistrationStatus = [this] { return status; };
        env.addHelperUser = [this](const std::string& module) { users.push_back(module); };
        env.openPermissionGuide = [this](PermissionGuidePane pane, const std::string& reason) { guides.emplace_back(pane, reason); };
    }
    // The lambdas capture the fixture; left installed, they would point to a destroyed object in
    // later tests.
    void TearDown() override { builtInModuleEnvironment() = saved; }

    TempHome home;
    BuiltInModuleEnvironment saved;
    bool port = true;
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::vector<std::string> users;
    std::vector<std::pair<PermissionGuidePane, std::string>> guides;
};

}  // namespace

TEST_F(AgentLightEntryTest, TheEntryCarriesSentenceIconValueAndPage) {
    const auto entry = ModuleCatalog::module("agentLight");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->enabledKey, "agentLightEnabled");
    EXPECT_TRUE(entry->walkthroughOnEnable);
    EXPECT_TRUE(entry->icon == agentLightIcon());
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_EQ(entry->values[0].key, "agentLightGreenMinutes");
    ASSERT_EQ(entry->walkthrough.size(), 1u);
    EXPECT_EQ(entry->walkthrough[0].title, "A light across the room");
    ASSERT_TRUE(entry->sentence);
    // No minutes have been stored, so the default of 60 is what reads as 1 hour.
    auto sentence = entry->sentence(*Preferences::Defaults::standard());
    EXPECT_NE(sentence->plainText().find("and green for 1 hour after they finish"), std::string::npos) << sentence->plainText();
}

TEST_F(AgentLightEntryTest, TheGreenWindowIsShownAndStoredWithinItsRange) {
    auto defaults = Preferences::Defaults::standard();
    auto green = greenOf(agentLightSentence(*defaults));
    ASSERT_TRUE(green);
    EXPECT_EQ(green->value(), 60);
    EXPECT_EQ(green->editText()(green->value()), "1:00");
    EXPECT_TRUE(green->commit("12:00"));
    EXPECT_EQ(defaults->integerForKey("agentLightGreenMinutes"), 720);
    EXPECT_TRUE(green->commit("30:00"));  // limited to the scale
    EXPECT_EQ(defaults->integerForKey("agentLightGreenMinutes"), 720);
    // Text is read as hours and minutes: 0:05 is 5 minutes and is raised to the lower bound of 15.
    EXPECT_TRUE(green->commit("0:05"));
    EXPECT_EQ(defaults->integerForKey("agentLightGreenMinutes"), 15);
    // Text that can't be read is rejected and leaves the stored value alone.
    EXPECT_FALSE(green->commit("later"));
    EXPECT_EQ(defaults->integerForKey("agentLightGreenMinutes"), 15);

    // Written straight to the store, past the number's own limits, so the clamp has to happen when
    // the sentence is built.
    defaults->set("agentLightGreenMinutes", 2000);
    EXPECT_EQ(greenOf(agentLightSentence(*defaults))->value(), 720);
}

TEST_F(AgentLightEntryTest, TurningOnRegistersTheHelperUserAndGuidesToApproval) {
    const auto entry = ModuleCatalog::module("agentLight");
    ASSERT_TRUE(entry && entry->didTurnOn && entry->access && entry->isAvailable);
    EXPECT_TRUE(entry->isAvailable());
    EXPECT_EQ(entry->access(), std::nullopt);
    entry->didTurnOn();
    EXPECT_EQ(users, (std::vector<std::string>{"agentLight"}));
    EXPECT_TRUE(guides.empty());

    status = HelperRegistrationStatus::requiresApproval;
    entry->didTurnOn();
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0].first, PermissionGuidePane::helperApproval);
    EXPECT_EQ(guides[0].second, "Quillmoor needs this once to change the MagSafe light.");
    const auto need = entry->access();
    ASSERT_TRUE(need);
    EXPECT_EQ(need->line, "Needs approval in Login Items");
    // allow registers and guides again: two turn-ons and this call make 3 users, but only 2
    // guides, as the first turn-on found the helper enabled.
    need->allow();
    EXPECT_EQ(users.size(), 3u);
    EXPECT_EQ(guides.size(), 2u);
}

TEST_F(AgentLightEntryTest, WithoutAMagSafePortTheModuleIsAbsentAndTurningOnDoesNothing) {
    port = false;
    const auto entry = ModuleCatalog::module("agentLight");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isAvailable());
    // With a port this status opens the guide, so the empty lists below show that a missing port
    // stops both steps.
    status = HelperRegistrationStatus::requiresApproval;
    entry->didTurnOn();
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(guides.empty());
}
