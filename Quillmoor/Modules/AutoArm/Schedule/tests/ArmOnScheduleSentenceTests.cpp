/*
 * Drives the schedule sentence through its slots and checks both the wording and what lands in the
 * defaults store. The fixture builds the sentence with a menu presenter that records items instead
 * of opening a menu; tests then set numbers or choose items and read the result back with
 * stored(). Slot 0 is the days picker and slot 1 the list of hours, an order the helpers rely on.
 * Windows saved directly need build() or reload() before the rows are read. Times are minutes
 * after midnight, so 1320 is 22:00.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleSentence.h"

#include <QAction>
#include <QMenu>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <gtest/gtest.h>

namespace {

using Preferences::Array;
using Preferences::Value;

TEST(ArmOnScheduleTypedTime, ParsesWhatPeopleType) {
    struct Case {
        const char* typed;
        std::optional<std::int64_t> minute;
    };
    // Three or four digits without a separator split before the last two, so 730 is 7 * 60 + 30 =
    // 450, while a lone 7 is a whole hour. With am or pm the hour runs from 1 to 12: 12am is 0,
    // 12pm is 720, and 0am and 13pm have no value.
    const std::vector<Case> cases = {
        {"7:30", 450}, {"730", 450}, {"0730", 450}, {"7.30", 450}, {"7:30 p.m.", 1170}, {"7pm", 1140},
        {"12am", 0}, {"12pm", 720}, {" 19:05\n", 1145}, {"7 A.M.", 420}, {"1930", 1170}, {"7", 420}, {"23:59", 1439},
        {"24:00", std::nullopt}, {"7:60", std::nullopt}, {"13pm", std::nullopt}, {"0am", std::nullopt},
        {"7:30:00", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"pm", std::nullopt}, {"7:", std::nullopt},
        {"-1:30", std::nullopt}, {"7 30", std::nullopt},
        // Twenty digits are beyond any integer: no value, not a wrapped one.
        {"12345678901234567890", std::nullopt}, {"99999999999999999999:00", std::nullopt}, {"7:00000000000000000030", 450},
    };
    for (const auto& c : cases) EXPECT_EQ(parseTypedTime(c.typed), c.minute) << '"' << c.typed << '"';
    EXPECT_EQ(typedTimeText(450), "07:30");
    EXPECT_EQ(typedTimeText(1439.4), "23:59");
}

class ScheduleSentence : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        defaults = Preferences::Defaults::standard();
    }

    std::shared_ptr<InlineSentence> build() {
        // The presenter triggers the picked action first and records the menu after that, so with
        // a pick set the recorded marks are those after the trigger. The closure holds this, so
        // the sentence must not open a menu once the fixture is gone.
        return scheduleSentence(*defaults, "en_GB", calendar, [this](InlinePickerMenu& menu, QWidget*) {
            if (pick) {
                for (auto* action : menu.menu->actions())
                    if (action->text().toStdString() == *pick) action->trigger();
            }
            // Items are appended and never cleared, so shown()[0] stays the first item of the
            // first menu opened in a test.
            for (auto* action : menu.menu->actions())
                if (!action->isSeparator()) shownItems.push_back({action->text().toStdString(), action->isChecked(), action->isEnabled()});
        });
    }

    static std::shared_ptr<InlinePickList> hours(const InlineSentence& s) { return s.slotList()[1].asPickList(); }
    static std::shared_ptr<InlinePicker> days(const InlineSentence& s) { return s.slotList()[0].asPicker(); }
    // Counts the InlineNumber values alone and skips whatever else the row holds, so 0 is the
    // start and 1 the end. The row must exist; at() throws when it has too few numbers.
    static std::shared_ptr<InlineNumber> number(const InlineSentence& s, size_t row, size_t which) {
        std::vector<std::shared_ptr<InlineNumber>> numbers;
        for (auto& v : hours(s)->items()[row]->values())
            if (auto n = std::dynamic_pointer_cast<InlineNumber>(v)) numbers.push_back(n);
        return numbers.at(which);
    }
    static bool hasRemoveButton(const InlineSentence& s, size_t row) {
        for (auto& v : hours(s)->items()[row]->values())
            if (auto p = std::dynamic_pointer_cast<InlinePicker>(v); p && p->placeholder() == "\u00d7") return true;
        return false;
    }
    std::vector<ArmOnScheduleWindow> stored() const { return ArmOnScheduleWindow::load(*defaults); }
    void addHours(const InlineSentence& s) { hours(s)->add()->choose(nullptr, [](std::optional<std::string>) {}); }

    struct Shown {
        std::string title;
        bool checked, enabled;
        bool operator==(const Shown&) const = default;
    };

    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults;
    Foundation::Calendar calendar{"UTC", "en_GB"};
    std::optional<std::string> pick;
    std::vector<Shown> shown() const { return shownItems; }
    std::vector<Shown> shownItems;
};

TEST_F(ScheduleSentence, AnEmptyStoreShowsOnePlaceholderRow) {
    auto s = build();
    EXPECT_EQ(days(*s)->text(), "Every day");
    ASSERT_EQ(hours(*s)->items().size(), 1u);
    EXPECT_FALSE(hours(*s)->showsAdd());
    EXPECT_FALSE(hasRemoveButton(*s, 0));
    EXPECT_EQ(number(*s, 0, 0)->text(), "a start time");
    EXPECT_EQ(number(*s, 0, 1)->text(), "an end time");
    EXPECT_FALSE(number(*s, 0, 0)->removal());
    EXPECT_NE(s->templateText().find("It arms at the start time"), std::string::npos);

    // Moving its start stores the row as the first window.
    number(*s, 0, 0)->set(1335, true);
    // Setting just the start also stores the placeholder's end, 420, so the window is complete
    // from the first edit.
    EXPECT_EQ(stored(), (std::vector<ArmOnScheduleWindow>{{1335, 420}}));
    EXPECT_TRUE(hours(*s)->showsAdd());
    EXPECT_EQ(number(*s, 0, 0)->text(), "22:15");
    EXPECT_TRUE(number(*s, 0, 0)->removal());
}

TEST_F(ScheduleSentence, AddingHoursPlacesThemAfterTheLastAndAvoidsClashes) {
    ArmOnScheduleWindow::save({{1320, 420}}, *defaults);
    auto s = build();
    addHours(*s);
    // The new window starts an hour after the last one ends and lasts two: 420 + 60 = 480 and 480
    // + 120 = 600. By the same rule the next is 660 to 780.
    EXPECT_EQ(stored(), (std::vector<ArmOnScheduleWindow>{{1320, 420}, {480, 600}}));
    EXPECT_TRUE(hasRemoveButton(*s, 0));
    EXPECT_TRUE(hasRemoveButton(*s, 1));
    EXPECT_NE(s->templateText().find("Hours that overlap or meet count as one stretch"), std::string::npos);
    addHours(*s);
    EXPECT_EQ(stored().back(), (ArmOnScheduleWindow{660, 780}));
    addHours(*s);
    EXPECT_EQ(stored().size(), 4u);
    EXPECT_FALSE(hours(*s)->showsAdd());
    addHours(*s);  // invoked anyway: nothing happens
    EXPECT_EQ(stored().size(), 4u);

    // A candidate equal to a stored window moves on by an hour.
    ArmOnScheduleWindow::save({{1320, 420}, {660, 780}, {480, 600}}, *defaults);
    s->reload();
    addHours(*s);
    // The last window ends at 600, so the candidate is 660 to 780, which is already stored second.
    // An hour later is 720 to 840. That still overlaps 660 to 780, which is allowed; what is
    // avoided is an identical window.
    EXPECT_EQ(stored().back(), (ArmOnScheduleWindow{720, 840}));
}

TEST_F(ScheduleSentence, StartAndEndNeverStayEqual) {
    struct Case {
        const char* name;
        double startBefore, endBefore, moveTo;
        ArmOnScheduleWindow expected;
    };
    // A start that lands on the end goes on to the next quarter hour in the direction it was
    // moving: 405 to 420 becomes 435, and 435 to 420 becomes 405. Above 1439 there is no room, so
    // the third case falls back to 1425, a multiple of 15 rather than 1439 - 15.
    const std::vector<Case> cases = {
        {"scrubbed up onto the end", 405, 420, 420, {435, 420}},
        {"scrubbed down onto the end", 435, 420, 420, {405, 420}},
        {"at the top of the range steps down", 1425, 1439, 1439, {1425, 1439}},
    };
    for (const auto& c : cases) {
        ArmOnScheduleWindow::save({{std::int64_t(c.startBefore), std::int64_t(c.endBefore)}}, *defaults);
        auto s = build();
        number(*s, 0, 0)->set(c.moveTo, true);
        EXPECT_EQ(stored(), std::vector<ArmOnScheduleWindow>{c.expected}) << c.name;
        EXPECT_NE(number(*s, 0, 0)->value(), number(*s, 0, 1)->value()) << c.name;
    }
}

TEST_F(ScheduleSentence, RemovingTheLastWindowBringsBackAFreshPlaceholder) {
    ArmOnScheduleWindow::save({{1320, 420}}, *defaults);
    auto s = build();
    const auto row = hours(*s)->items()[0];
    number(*s, 0, 0)->removal()->run();
    // Having no windows is stored as no key at all, not as an empty list.
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::windows.name));
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::hours.name));
    ASSERT_EQ(hours(*s)->items().size(), 1u);
    EXPECT_NE(hours(*s)->items()[0], row);
    EXPECT_EQ(number(*s, 0, 0)->text(), "a start time");
}

TEST_F(ScheduleSentence, TheRemoveButtonTakesItsOwnRow) {
    ArmOnScheduleWindow::save({{1320, 420}, {480, 600}, {720, 780}}, *defaults);
    auto s = build();
    for (auto& v : hours(*s)->items()[1]->values())
        if (auto p = std::dynamic_pointer_cast<InlinePicker>(v)) p->choose(nullptr, [](std::optional<std::string>) {});
    EXPECT_EQ(stored(), (std::vector<ArmOnScheduleWindow>{{1320, 420}, {720, 780}}));
    // Editing the later row edits its own window.
    number(*s, 1, 1)->set(810, true);
    // Row 1 was row 2 before the removal, so the new end of 810 has to reach the window that
    // starts at 720.
    EXPECT_EQ(stored(), (std::vector<ArmOnScheduleWindow>{{1320, 420}, {720, 810}}));
}

TEST_F(ScheduleSentence, TheDaysMenuKeepsTheLastDay) {
    ArmOnScheduleDays::save({{2}}, *defaults);
    auto s = build();
    EXPECT_EQ(days(*s)->text(), "On Mon");
    std::optional<std::string> title;
    days(*s)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
    // Indexes 3 to 9 are the seven weekdays, after Every Day and two more entries. Monday is
    // checked but disabled because it is the last chosen day, and unticking it would leave none.
    ASSERT_EQ(shown().size(), 10u);
    EXPECT_EQ(shown()[0], (Shown{"Every Day", false, true}));
    EXPECT_EQ(shown()[3], (Shown{"Monday", true, false})) << "the first weekday of en_GB comes first";
    EXPECT_EQ(shown()[9], (Shown{"Sunday", false, true}));

    pick = "Every Day";
    days(*s)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
    // Every day is represented by the absence of the key, so picking it removes the stored days.
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::days.name));
    EXPECT_EQ(title, std::optional<std::string>("Every day"));

    pick = "Weekends";
    days(*s)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
    EXPECT_EQ(title, std::optional<std::string>("On weekends"));
    pick = "Wednesday";
    days(*s)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
    // A weekday item toggles its own day and keeps the others, so Wednesday joins the weekend
    // chosen before.
    EXPECT_EQ(title, std::optional<std::string>("On Wed, Sat, Sun"));
}

TEST_F(ScheduleSentence, RestoringDefaultsThenReloadingShowsEveryDayAndThePlaceholder) {
    ArmOnScheduleWindow::save({{1320, 420}, {480, 600}}, *defaults);
    ArmOnScheduleDays::save({{2, 3}}, *defaults);
    auto s = build();
    ModuleCatalog::module("armOnSchedule")->resetValues(*defaults);
    // The reset goes to the store behind the already built sentence, so the rows are reloaded
    // before they are read.
    s->reload();
    EXPECT_EQ(days(*s)->text(), "Every day");
    ASSERT_EQ(hours(*s)->items().size(), 1u);
    EXPECT_EQ(number(*s, 0, 1)->text(), "an end time");
}

TEST_F(ScheduleSentence, BuildingMigratesTheRetiredKeys) {
    // The retired key holds a single window as a flat pair, start then end.
    defaults->set(ArmOnScheduleKeys::hours.name, Value(Array{Value(1320), Value(420)}));
    auto s = build();
    EXPECT_EQ(stored(), (std::vector<ArmOnScheduleWindow>{{1320, 420}}));
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::hours.name));
    EXPECT_EQ(number(*s, 0, 0)->text(), "22:00");
}

TEST(ArmOnScheduleCatalog, TheEntryCarriesItsSentenceAndIcon) {
    TempHome home;
    ensureQtApplication();
    const auto entry = ModuleCatalog::module("armOnSchedule");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon.width(), 32);
    EXPECT_EQ(entry->icon.height(), 32);
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(entry->sentence(*Preferences::Defaults::standard())->slotList().size(), 2u);
}

}  // namespace
