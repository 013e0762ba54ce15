/*
 * Exercises the sentence against a real preferences store, checking what the tokens show and what
 * lands under each key. Menus are never opened: actions are triggered and the hide signal is
 * emitted by hand, so the callbacks run inside the test without an event loop. The last test goes
 * through the module catalog to check that the entry is wired to its sentence, icon and pages.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedSentence.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

namespace Sentence = AwakeWhileConnectedSentence;
namespace Settings = AwakeWhileConnectedSettings;
using Preferences::Value;

class AwcSentence : public ::testing::Test {
protected:
    // Qt needs an application object before a widget or menu can be created.
    void SetUp() override { StatusMenuTest::ensureQtApp(); }
    // Lists the item titles in menu order and marks the checked one with " [x]".
    static std::vector<std::string> items(const InlinePickerMenu& picker) {
        std::vector<std::string> out;
        for (QAction* a : picker.menu->actions()) out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
        return out;
    }
    // The order matters: members are built top down and destroyed in reverse, so `home` is in
    // place before the store is opened and outlasts this reference to it.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(AwcSentence, ShowsTheStoredValuesInTheSummary) {
    auto s = Sentence::sentence(*defaults);
    const auto parts = s->slotList();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].asPicker()->text(), "SSH or Screen Sharing");
    EXPECT_EQ(parts[0].asPicker()->accessibilityLabel(), "Connections");
    // Nothing has been stored yet, so 15 seconds and 10 minutes are the defaults.
    EXPECT_EQ(parts[1].asNumber()->value(), 15);
    EXPECT_EQ(parts[1].asNumber()->accessibilityLabel(), "Check interval");
    EXPECT_EQ(parts[2].asNumber()->value(), 10);
    EXPECT_EQ(parts[2].asNumber()->accessibilityLabel(), "Time armed after the last connection");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(s->plainText().rfind("While your Mac is plugged in and someone is connected to it over SSH or Screen Sharing, ", 0), 0u)
        << s->plainText();

    // Written straight to the store, past the setters, to put values outside the scales there: 600
    // seconds shows as 60 and 0 minutes as 1.
    defaults->set(Settings::pollSecondsKey.name, Value(600));
    defaults->set(Settings::lingerMinutesKey.name, Value(0));
    defaults->set(Settings::kindsKey.name, Value("screenSharing"));
    // Built anew, because the number tokens take their values when the sentence is made and its
    // reload refreshes only the picker.
    s = Sentence::sentence(*defaults);
    EXPECT_EQ(s->slotList()[0].asPicker()->text(), "Screen Sharing");
    EXPECT_EQ(s->slotList()[1].asNumber()->value(), 60);
    EXPECT_EQ(s->slotList()[2].asNumber()->value(), 1);
}

TEST_F(AwcSentence, NumbersStoreRoundedAndTheScalesKeepTheirSteps) {
    auto s = Sentence::sentence(*defaults);
    auto poll = s->slotList()[1].asNumber();
    auto linger = s->slotList()[2].asNumber();
    // Calling onChange directly skips the scale, so 29.6 arrives unrounded and the setter has to
    // make it 30.
    poll->onChange(29.6);
    linger->onChange(12.4);
    EXPECT_EQ(defaults->integerForKey(Settings::pollSecondsKey.name), 30);
    EXPECT_EQ(defaults->integerForKey(Settings::lingerMinutesKey.name), 12);
    // The parser only converts the text and does not hold it to the scale: "2m" is 120 although
    // the scale ends at 60.
    EXPECT_EQ(poll->parse()("2m"), std::optional<double>(120));
    EXPECT_EQ(poll->parse()("45 s"), std::optional<double>(45));
    EXPECT_FALSE(poll->parse()("soon"));
    EXPECT_EQ(linger->parse()("20"), std::optional<double>(20));
    EXPECT_FALSE(linger->parse()("-3"));
    EXPECT_EQ(poll->scale().stepped(15, 1), 20);
    EXPECT_EQ(linger->scale().stepped(9, 1), 10);
    // 10 is where the linger scale changes from steps of 1 to steps of 5.
    EXPECT_EQ(linger->scale().stepped(10, 1), 15);
}

TEST_F(AwcSentence, ChoosingSSHStoresItAndTheTitleFollows) {
    auto s = Sentence::sentence(*defaults);
    auto picker = s->slotList()[0].asPicker();
    int changes = 0;
    auto menu = Sentence::kindsMenu(*defaults, [&] { ++changes; });
    EXPECT_EQ(items(*menu), (std::vector<std::string>{"SSH or Screen Sharing [x]", "SSH", "Screen Sharing"}));
    menu->menu->actions().at(1)->trigger();
    EXPECT_EQ(defaults->stringForKey(Settings::kindsKey.name), std::optional<std::string>("ssh"));
    // One call for the choice; the second comes only with the hide signal below.
    EXPECT_EQ(changes, 1);
    // The menu was never shown, so it will not send this by itself.
    emit menu->menu->aboutToHide();
    EXPECT_EQ(changes, 2);

    // Through the picker, with a presenter that picks the third item.
    QWidget anchor;
    std::vector<std::optional<std::string>> told;
    // Triggers the item before returning, so the whole choice is finished when choose() comes
    // back.
    auto presented = Sentence::sentence(*defaults, [](const std::shared_ptr<InlinePickerMenu>& m, QWidget*) {
        m->menu->actions().at(2)->trigger();
    });
    auto presentedPicker = presented->slotList()[0].asPicker();
    // A new sentence reads the store, which holds "ssh" from the first half of the test.
    EXPECT_EQ(presentedPicker->text(), "SSH");
    presentedPicker->choose(&anchor, [&](std::optional<std::string> title) { told.push_back(title); });
    EXPECT_EQ(defaults->stringForKey(Settings::kindsKey.name), std::optional<std::string>("screenSharing"));
    EXPECT_EQ(presentedPicker->text(), "Screen Sharing");
    // Told once only, since this menu never hides; a menu that is really shown would report again
    // on closing.
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"Screen Sharing"}));

    // The first sentence did not take part in the second choice, so its picker has to be reloaded
    // to follow the store.
    s->reload();
    EXPECT_EQ(picker->text(), "Screen Sharing");
}

TEST_F(AwcSentence, TheCatalogEntryCarriesTheSentenceIconAndPages) {
    const auto entry = ModuleCatalog::module("awakeWhileConnected");
    // ASSERT and not EXPECT, because the lines below dereference the entry and call its sentence.
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(entry->sentence(*defaults)->slotList().size(), 3u);
    EXPECT_EQ(entry->icon.height(), 32);
    ASSERT_EQ(entry->walkthrough.size(), 2u);
    EXPECT_EQ(entry->walkthrough[0].title, "Connect and it arms");
    const auto still = entry->walkthrough[1].paint(std::nullopt);
    EXPECT_EQ(still.size(), 108u * 72u);
    // The page must not be blank: at least one of the 7776 pixels differs from zero.
    EXPECT_NE(std::count(still.begin(), still.end(), 0u), static_cast<long>(still.size()));

    // A second entry is checked here as well: one row of its icon, and that it has a didTurnOn
    // callback, which is not called.
    const auto server = ModuleCatalog::module("homeServer");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->icon.rows().at(27), ".......uunnnnnnnnnnnnnnuu.......");
    EXPECT_TRUE(server->didTurnOn);
}

}  // namespace
