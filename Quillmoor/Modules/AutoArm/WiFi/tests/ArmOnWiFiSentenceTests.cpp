/*
 * Follows the choice of a network from the list offered, through the menu, to the stored name and
 * the sentence that shows it. The list is built by a plain function and checked as a table; the
 * fixture replaces location access, the network lookups and the menu, with `pick` playing the
 * user's choice. The sentence shows a newly stored name after reload().
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiSentence.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiRuntime.h"

#include <QAction>
#include <QMenu>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <gtest/gtest.h>

namespace {

using Kind = WiFiNetworkMenuEntry::Kind;

TEST(ArmOnWiFiNetworkMenu, CurrentThenKnownNetworks) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::vector<std::optional<std::string>> known;
        std::optional<std::string> stored;
        std::vector<WiFiNetworkMenuEntry> expected;
    };
    // In the third case "Home" leaves the known list because it is the current network, the blank
    // and absent names are dropped, and the second "Office" is a repeat, which leaves one entry.
    // The separator appears only between two filled sections. The tick follows the stored name,
    // not the connection: in the last case "Home" is current but unticked.
    const std::vector<Case> cases = {
        {"nothing at all", std::nullopt, {}, std::nullopt, {{Kind::nothingFound, "No Wi-Fi network found", false}}},
        {"blank and absent names only", " ", {std::nullopt, "", "  "}, std::nullopt, {{Kind::nothingFound, "No Wi-Fi network found", false}}},
        {"blanks, repeats and the current one are dropped", "Home", {"Office", "Home", "", std::nullopt, "Office"}, "Home",
         {{Kind::header, "Current Network", false},
          {Kind::network, "Home", true},
          {Kind::separator, "", false},
          {Kind::header, "Known Networks", false},
          {Kind::network, "Office", false}}},
        {"known networks only, in their order", std::nullopt, {"Office", "Cafe"}, "Cafe",
         {{Kind::header, "Known Networks", false}, {Kind::network, "Office", false}, {Kind::network, "Cafe", true}}},
        {"the current one alone", "Home", {"Home"}, std::nullopt, {{Kind::header, "Current Network", false}, {Kind::network, "Home", false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(wifiNetworkMenuEntries(c.current, c.known, c.stored), c.expected) << c.name;
}

class WiFiSentence : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before a menu, which is a widget, can be created.
        ensureQtApplication();
        defaults = Preferences::Defaults::standard();
        env.locationGranted = [this] { return granted; };
        env.currentNetwork = [this] { return current; };
        env.knownNetworks = [this] { return known; };
        env.openLocationGuide = [this](const std::string& reason) { guideReasons.push_back(reason); };
        // Triggers the matching action before returning, as if the user had chosen while the menu
        // was open. With `pick` unset, or matching no title, the menu closes without a choice.
        env.presentMenu = [this](InlinePickerMenu& menu, QWidget*) {
            ++menusShown;
            for (auto* action : menu.menu->actions())
                if (pick && action->text().toStdString() == *pick) action->trigger();
        };
    }
    std::shared_ptr<InlinePicker> picker(const InlineSentence& s) { return s.slotList()[0].asPicker(); }
    std::optional<std::string> choose(const InlineSentence& s) {
        std::optional<std::string> title;
        // The callback writes to a local variable, so it has to run before choose() returns; the
        // fakes answer at once, which makes that hold.
        picker(s)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
        return title;
    }

    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults;
    WiFiSentenceEnvironment env;
    bool granted = true;
    std::optional<std::string> current;
    std::vector<std::optional<std::string>> known;
    std::optional<std::string> pick;
    std::vector<std::string> guideReasons;
    int menusShown = 0;
};

TEST_F(WiFiSentence, PickingANetworkStoresItExactly) {
    auto s = wifiSentence(*defaults, env);
    EXPECT_EQ(picker(*s)->text(), "a Wi-Fi network you choose");
    // The trailing space belongs to the network's name. Trimming it on the way to the settings
    // would store a name that no longer equals the one the Mac reports.
    current = "Home ";
    pick = "Home ";
    EXPECT_EQ(choose(*s), std::optional<std::string>("Home "));
    EXPECT_EQ(defaults->stringForKey(ArmOnWiFiRuntime::networkKey.name), std::optional<std::string>("Home "));
    s->reload();
    EXPECT_EQ(picker(*s)->text(), "Home ");
}

TEST_F(WiFiSentence, WithoutLocationAccessTheGuideOpensInsteadOfAMenu) {
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("Home"));
    granted = false;
    auto s = wifiSentence(*defaults, env);
    // The picker still gets an answer, the name stored before, so refusing access does not empty
    // the slot.
    EXPECT_EQ(choose(*s), std::optional<std::string>("Home"));
    EXPECT_EQ(menusShown, 0);
    EXPECT_EQ(guideReasons, std::vector<std::string>{"So Quillmoor can tell when your Mac is on the network you chose."});
}

TEST_F(WiFiSentence, ClosingTheMenuWithoutAPickKeepsTheStoredName) {
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string("Office"));
    known = {"Office"};
    auto s = wifiSentence(*defaults, env);
    EXPECT_EQ(choose(*s), std::optional<std::string>("Office"));
    EXPECT_EQ(menusShown, 1);
    // A name made of blanks counts as no choice, so the slot shows as empty once the sentence is
    // reloaded.
    defaults->set(ArmOnWiFiRuntime::networkKey, std::string(" "));
    s->reload();
    EXPECT_TRUE(picker(*s)->isEmpty());
}

TEST(ArmOnWiFiCatalog, TheEntryCarriesItsSentenceAndIcon) {
    TempHome home;
    ensureQtApplication();
    const auto entry = ModuleCatalog::module("armOnWifi");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon.width(), 32);
    ASSERT_TRUE(entry->sentence);
    // Calls the catalog's own factory, which shows that the entry is wired to a sentence with a
    // single slot to fill in.
    EXPECT_EQ(entry->sentence(*Preferences::Defaults::standard())->slotList().size(), 1u);
}

}  // namespace
