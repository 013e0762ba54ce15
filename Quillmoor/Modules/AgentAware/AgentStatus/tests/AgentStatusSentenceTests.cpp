/*
 * Checks that the agent status sentence, its inline picker and the providers menu agree on one
 * stored preference. The tests put a value in the defaults or trigger a menu action, then read the
 * texts, the check marks and the stored value back. The last test reaches the same sentence
 * through the module catalog.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

namespace {
// The slot is indexed without a check, so the sentence passed in must have at least one slot, with
// the picker first. The picker is shared and can be kept by the caller.
std::shared_ptr<InlinePicker> pickerOf(const InlineSentence& sentence) { return sentence.slotList()[0].asPicker(); }
}  // namespace

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusSentence.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

class AgentStatusSentenceTest : public ::testing::Test {
protected:
    void SetUp() override { StatusMenuTest::ensureQtApp(); }
    std::vector<std::string> items(const InlinePickerMenu& picker) {
        std::vector<std::string> out;
        // The check mark becomes part of the string, so one comparison covers text, order and
        // selection.
        for (QAction* a : picker.menu->actions())
            out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
        return out;
    }

    // Members are built in declaration order, so this exists before the defaults are looked up,
    // and it is destroyed after them.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(AgentStatusSentenceTest, ThePickerShowsAndStoresTheChoice) {
    const struct {
        const char* name;
        std::optional<std::string> storedValue;
        std::string title;
        std::string checked;
    } table[] = {
        {"missing", std::nullopt, "your agents", "your agents [x]"},
        {"unrecognized", "everyone", "your agents", "your agents [x]"},
        {"codex", "codex", "your Codex agents", "your Codex agents [x]"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The rows share one defaults object, so a row without a value has to remove the key
        // instead of leaving the previous row's value in place.
        if (row.storedValue) defaults->set(AgentStatusKeys::providers.name, *row.storedValue);
        else defaults->removeObject(AgentStatusKeys::providers.name);
        auto sentence = agentStatusSentence(*defaults);
        auto picker = pickerOf(*sentence);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->text(), row.title);
        EXPECT_EQ(picker->placeholder(), "your agents");
        EXPECT_EQ(picker->accessibilityLabel(), "Agents");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and leaves the rest of the sentence open.
        EXPECT_EQ(sentence->plainText().rfind("A menu bar row shows how many of " + row.title + " are working", 0), 0u)
            << sentence->plainText();
        auto menu = agentStatusProvidersMenu(*defaults, {});
        const auto listed = items(*menu);
        ASSERT_EQ(listed.size(), 5u);
        EXPECT_NE(std::find(listed.begin(), listed.end(), row.checked), listed.end())
            << ::testing::PrintToString(listed);
    }
}

TEST_F(AgentStatusSentenceTest, ChoosingGrokStoresItAndTheTitleFollowsAtOnce) {
    auto sentence = agentStatusSentence(*defaults);
    auto picker = pickerOf(*sentence);
    int changes = 0;
    auto menu = agentStatusProvidersMenu(*defaults, [&] { ++changes; });
    EXPECT_EQ(items(*menu), (std::vector<std::string>{"your agents [x]", "your Claude Code agents", "your Codex agents",
                                                      "your Grok agents", "your OpenCode agents"}));
    // Index 3 is Grok in the order checked just above. The trigger runs its handlers at once, so
    // the store and the counter can be read on the next lines.
    menu->menu->actions().at(3)->trigger();
    EXPECT_EQ(defaults->stringForKey(AgentStatusKeys::providers.name), std::optional<std::string>("grok"));
    EXPECT_EQ(changes, 1);
    // This menu was never shown, so its closing signal is sent by hand.
    emit menu->menu->aboutToHide();
    EXPECT_EQ(changes, 2) << "told again when the menu has closed";

    // Through the picker itself: the title follows the stored choice.
    QWidget anchor;
    std::vector<std::optional<std::string>> told;
    picker->choose(&anchor, [&](std::optional<std::string> title) { told.push_back(title); });
    // The menu opened by the picker is found among the top-level widgets. The earlier menu was
    // never shown, so the visibility test skips it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* shown = qobject_cast<QMenu*>(w);
        if (!shown || !shown->isVisible()) continue;
        shown->actions().at(4)->trigger();
        shown->hide();
    }
    EXPECT_EQ(picker->text(), "your OpenCode agents");
    // Only the first report is compared, so further ones are allowed.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::optional<std::string>("your OpenCode agents"));

    // A change made elsewhere shows when the sentence is refreshed.
    defaults->set(AgentStatusKeys::providers.name, "claude");
    // The picker taken at the start is read again, so the reload has to reach that same object.
    sentence->reload();
    EXPECT_EQ(picker->text(), "your Claude Code agents");
}

TEST_F(AgentStatusSentenceTest, TheCatalogEntryCarriesTheSentenceAndIcon) {
    const auto entry = ModuleCatalog::module("agentStatus");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(pickerOf(*entry->sentence(*defaults))->text(), "your agents");
    EXPECT_EQ(entry->icon.width(), 32);
    EXPECT_EQ(entry->icon.height(), 32);
}

}  // namespace
