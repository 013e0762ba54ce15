/*
 * Checks the sentence that shows the notification sound setting and links to the notification
 * settings, from the stored value to the visible choice and back. The helpers reach the sound
 * choice at slot 0 and the settings link at slot 1, so the tests depend on that slot order. The
 * fixture supplies the standard defaults; a sentence is built from them, and selecting an option
 * writes back to them. The last test reaches the same sentence through the module catalog instead
 * of building it directly.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

namespace {
std::shared_ptr<InlineChoice> soundOf(const InlineSentence& sentence) { return sentence.slotList()[0].asChoice(); }
std::shared_ptr<InlinePicker> settingsOf(const InlineSentence& sentence) { return sentence.slotList()[1].asPicker(); }
}  // namespace

#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSentence.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

class AgentNotificationsSentenceTest : public ::testing::Test {
protected:
    // Declared before `defaults`, so it is constructed before the standard defaults are fetched
    // and destroyed after they are released.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(AgentNotificationsSentenceTest, TheSoundChoiceShowsAndStoresTheSetting) {
    const struct {
        const char* name;
        std::optional<Preferences::Value> stored;
        // Index 0 is the choice with a sound. Of these rows only the Boolean false gives 1: the
        // text "off" is no Boolean, so it reads like a missing key.
        int index;
    } table[] = {
        {"missing", std::nullopt, 0},
        {"on", Preferences::Value(true), 0},
        {"off", Preferences::Value(false), 1},
        {"a text", Preferences::Value("off"), 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        if (row.stored) defaults->set(AgentNotificationsKeys::sound.name, *row.stored);
        else defaults->removeObject(AgentNotificationsKeys::sound.name);
        auto sentence = agentNotificationsSentence(*defaults);
        auto sound = soundOf(*sentence);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->index(), row.index);
        EXPECT_EQ(sound->options(), (std::vector<std::string>{"with a sound", "without a sound"}));
        EXPECT_EQ(sound->accessibilityLabel(), "Sound");
    }
    auto sentence = agentNotificationsSentence(*defaults);
    // The key still holds the text "off" from the last row, so this also shows that a selection
    // replaces a value of another type with a Boolean.
    soundOf(*sentence)->select(1, true);
    EXPECT_EQ(defaults->objectForKey(AgentNotificationsKeys::sound.name), Preferences::Value(false));
    // Choosing the default stores an explicit true instead of removing the key. It also puts the
    // sentence back to "with a sound", which the plain text below expects.
    soundOf(*sentence)->select(0, true);
    EXPECT_EQ(defaults->objectForKey(AgentNotificationsKeys::sound.name), Preferences::Value(true));
    EXPECT_EQ(sentence->plainText(),
              "A notification with a sound when one of your agents stops for your approval or a question, or finishes "
              "longer work. Click it to bring that agent's app forward. Nothing pops up while that app is already in "
              "front, or while notifications for Quillmoor are off in Notification Settings.");
}

TEST_F(AgentNotificationsSentenceTest, TheSettingsLinkKeepsItsTitleAndNamesThisApplication) {
    auto settings = settingsOf(*agentNotificationsSentence(*defaults));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->text(), "Notification Settings");
    EXPECT_EQ(settings->placeholder(), "Notification Settings");
    EXPECT_EQ(settings->accessibilityLabel(), "Open Notification Settings");
    // Starts empty, so the comparison also proves that `choose` called back before it returned.
    std::optional<std::string> handedBack;
    settings->choose(nullptr, [&](std::optional<std::string> title) { handedBack = std::move(title); });
    EXPECT_EQ(handedBack, std::optional<std::string>("Notification Settings"));

    const std::string pane = "x-apple.systempreferences:com.apple.Notifications-Settings.extension";
    EXPECT_EQ(notificationSettingsAddress("com.orvane.quillmoor"), pane + "?id=com.orvane.quillmoor");
    EXPECT_EQ(notificationSettingsAddress(""), pane + "?id=");
    // An identifier with a space gets the bare pane address with no query, while an empty one
    // keeps "?id=".
    EXPECT_EQ(notificationSettingsAddress("com.orvane quill"), pane);
}

TEST_F(AgentNotificationsSentenceTest, TheCatalogEntryCarriesTheSentenceIconAndSoundDefault) {
    const QuillModule* module = nullptr;
    for (const auto& e : ModuleCatalog::shared().modules) {
        if (e.id == "agentNotifications") module = &e;
    }
    ASSERT_TRUE(module);
    EXPECT_EQ(module->icon, agentNotificationsIcon());
    ASSERT_TRUE(module->sentence);
    defaults->set(AgentNotificationsKeys::sound.name, false);
    EXPECT_EQ(soundOf(*module->sentence(*defaults))->index(), 1);
    // Fatal on a mismatch, because the next lines index the first entry.
    ASSERT_EQ(module->values.size(), 1u);
    EXPECT_EQ(module->values[0].key, "agentNotificationsSound");
    EXPECT_EQ(module->values[0].defaultValue, Preferences::Value(true));
}

}  // namespace
