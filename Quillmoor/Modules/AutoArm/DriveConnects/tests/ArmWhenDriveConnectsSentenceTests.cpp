/*
 * Exercises the settings sentence against real stored preferences in a temporary home, with a
 * scripted picker in place of a menu on screen. Each test sets the connected drives, picks an
 * entry by its title and then compares the menu shown, the stored choices and the list's tokens.
 * The three have to agree, since an edit goes to storage first and the list is rebuilt from it.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsSentence.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/MenuPicker.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <gtest/gtest.h>

namespace {

using Choice = ArmWhenDriveConnectsChoice;

DriveVolume volume(const std::string& id, const std::string& name) { return {id, name, "/Volumes/" + name, "disk9s1"}; }

class DriveSentence : public ::testing::Test {
protected:
    // The provider reads `connected` at each call, so a test can change the drives without
    // building a new sentence. The picker goes in by reference; a copy would not see later changes
    // to `pick` or let the test read `shown`.
    void SetUp() override {
        ensureQtApplication();
        sentence = armWhenDriveConnectsSentence(*defaults, [this] { return connected; }, std::ref(picker));
        list = std::dynamic_pointer_cast<InlinePickList>(sentence->values().at(0));
    }
    // The user clicks the add token (or an entry) and chooses `title`.
    void add(const std::string& title) {
        picker.pick = title;
        list->add()->choose(nullptr, [this](std::optional<std::string> t) { addTitle = t; });
    }
    // Opens an entry's menu, picks `title` or nothing, and returns the title the token was told to
    // show. Nothing means the entry's id no longer has a stored name.
    std::optional<std::string> onEntry(size_t index, const std::optional<std::string>& title) {
        picker.pick = title;
        std::optional<std::string> shownTitle;
        auto entry = std::dynamic_pointer_cast<InlinePicker>(list->items().at(index)->values().at(0));
        entry->choose(nullptr, [&](std::optional<std::string> t) { shownTitle = t; });
        return shownTitle;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& item : list->items()) out.push_back(item->text());
        return out;
    }

    // Declared before the preferences so that the temporary home is set up before they are opened
    // and outlives them.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::vector<DriveVolume> connected;
    MenuPicker picker;
    std::shared_ptr<InlineSentence> sentence;
    std::shared_ptr<InlinePickList> list;
    // Starts as a real string so that a later nullopt proves the completion ran and reported no
    // title.
    std::optional<std::string> addTitle = "unset";
};

TEST_F(DriveSentence, AnEmptyListReadsWithTheAddTokenAndTheOneDriveTemplate) {
    EXPECT_EQ(sentence->plainText().rfind("While + add drive is connected and your Mac is plugged in", 0), 0u) << sentence->plainText();
    EXPECT_NE(sentence->plainText().find("Eject on Sleep never ejects this drive."), std::string::npos);
    EXPECT_TRUE(list->showsAdd());
    EXPECT_FALSE(list->add()->showsChevron);
    EXPECT_EQ(list->add()->accessibilityLabel(), "Add Drive");
    EXPECT_EQ(list->accessibilityLabel(), "Drives");
    EXPECT_EQ(defaults->arrayForKey(Choice::drivesKey.name), std::nullopt);  // building writes nothing
}

TEST_F(DriveSentence, TheAddMenuOffersConnectedDrivesNotChosenYet) {
    // No drive is connected, so the title matches nothing and the menu holds just its disabled
    // line.
    add("anything");
    EXPECT_EQ(picker.shown, std::vector<std::string>{"(off) No external drives connected"});
    connected = {volume("AAAA", " Backup "), volume("BBBB", "Photos")};
    add(" Backup ");
    // The menu shows the volume's name untouched, spaces included; trimming happens when the
    // choice is made, so "Backup" is what gets stored.
    EXPECT_EQ(picker.shown, (std::vector<std::string>{" Backup ", "Photos"}));
    EXPECT_EQ(addTitle, std::nullopt);
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"AAAA", "Backup"}}));
    EXPECT_EQ(names(), std::vector<std::string>{"Backup"});
    add("Photos");
    EXPECT_EQ(picker.shown, std::vector<std::string>{"Photos"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Backup", "Photos"}));
    EXPECT_EQ(sentence->templateText(), armWhenDriveConnectsSeveralDrivesTemplate);
    EXPECT_NE(sentence->plainText().find("Eject on Sleep never ejects these drives."), std::string::npos);
    // Drives are connected but both are chosen, which selects the "other" wording instead of the
    // one for no drives at all.
    add("x");
    EXPECT_EQ(picker.shown, std::vector<std::string>{"(off) No other external drives connected"});
}

TEST_F(DriveSentence, ABlankVolumeNameIsStoredAsItsIdAndABlankIdCannotBePicked) {
    connected = {volume("  ", "Nameless"), volume("cccc", "   ")};
    add("Nameless");
    // An id of spaces makes no choice, so the pick leaves storage empty, although the menu did
    // offer the volume.
    EXPECT_TRUE(Choice::load(*defaults).empty());
    add("   ");
    // The blank name falls back to the id, which has been raised to upper case: "cccc" gives
    // "CCCC" for both.
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"CCCC", "CCCC"}}));
}

TEST_F(DriveSentence, EightDrivesHideTheAddTokenAndRemovingOneShowsItAgain) {
    // Eight is the stored maximum, so the eighth pick is the one that hides the add token.
    for (int i = 0; i < 8; ++i) connected.push_back(volume("ID" + std::to_string(i), "Drive " + std::to_string(i)));
    for (int i = 0; i < 8; ++i) add("Drive " + std::to_string(i));
    EXPECT_EQ(list->items().size(), 8u);
    EXPECT_FALSE(list->showsAdd());
    // Uses the token's own removal and not the menu's Remove entry, so it covers the other path
    // that has to rebuild the list.
    list->items().at(3)->values().at(0)->removal()->run();
    EXPECT_EQ(list->items().size(), 7u);
    EXPECT_TRUE(list->showsAdd());
}

TEST_F(DriveSentence, SwappingAnEntryKeepsItsPlaceAndItsMenuOffersRemove) {
    connected = {volume("A", "Alpha"), volume("B", "Beta"), volume("C", "Gamma")};
    add("Alpha");
    add("Beta");
    auto firstToken = list->items().at(0);
    // The swapped-out drive has no stored name any more; the new entry shows its own.
    EXPECT_EQ(onEntry(1, "Gamma"), std::nullopt);
    // Beta is listed and checked because it is the one being replaced. Alpha is left out because
    // another entry already has it.
    EXPECT_EQ(picker.shown, (std::vector<std::string>{"[x] Beta", "Gamma", "---", "Remove"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(list->items().at(0), firstToken);  // the untouched entry keeps its token

    // Its drive gone: only connected drives not chosen, then Remove.
    connected = {volume("A", "Alpha"), volume("D", "Delta")};
    // Nothing was picked, so Gamma is still stored and the token gets its name back.
    EXPECT_EQ(onEntry(1, std::nullopt), "Gamma");
    EXPECT_EQ(picker.shown, (std::vector<std::string>{"Delta", "---", "Remove"}));
    EXPECT_EQ(onEntry(1, "Remove"), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"Alpha"});
}

TEST_F(DriveSentence, ReloadBringsTheListBackInLineWithStorage) {
    Choice::save({{"X", "Xenon"}, {"Y", "Yttrium"}}, *defaults);
    // Saving straight to storage bypasses the menu's callback, so the list stays as it was until
    // reload() runs.
    EXPECT_TRUE(list->items().empty());
    sentence->reload();
    EXPECT_EQ(names(), (std::vector<std::string>{"Xenon", "Yttrium"}));
}

}  // namespace
