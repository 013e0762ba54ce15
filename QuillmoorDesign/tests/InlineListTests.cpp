/*
 * Checks the inline lists, where a parent object watches the values it holds, and the coach flag
 * kept in a preferences store. An InlineList ties a count number to its items: changing the count
 * adds or drops items at the end, and a change to an item is passed on as the whole list. An
 * InlinePickList joins entries and an add picker into one line of text. Owner callbacks and
 * observers are counted apart, because silent changes must leave the owner out.
 */
#include "QuillmoorDesign/Inline/InlineCoach.h"
#include "QuillmoorDesign/Inline/InlineList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Steps of 15 up to 60, then 30 up to 240, then 60 up to 720, so 60 is followed by 90 and 240 by
// 300.
InlineScale minutesScale() { return InlineScale({15, 720}, {{60, 15}, {240, 30}, {720, 60}}); }

std::string commaJoin(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
  return out;
}

std::shared_ptr<InlineList> list(std::vector<double> values, InlineList::CountRange range = {1, 5},
                                 InlineScale scale = minutesScale()) {
  return InlineList::make(
      std::move(values), range, std::move(scale), "Lengths", [](double v) { return InlineNumber::plain(v); },
      [](int i, int n) { return "Length " + std::to_string(i + 1) + " of " + std::to_string(n); },
      [](double v) { return InlineNumber::plain(v) + " min"; }, nullptr, nullptr, commaJoin);
}

// The callbacks keep a plain pointer to the recorder, so it must outlive the last change made to
// the list.
struct ListRecorder {
  explicit ListRecorder(const std::shared_ptr<InlineList>& l) {
    l->onChange = [this](const std::vector<double>& v) { owner.push_back(v); };
    l->observe([this] { ++observed; });
  }
  std::vector<std::vector<double>> owner;
  int observed = 0;
};

}  // namespace

TEST(InlineList, Creation) {
  struct Case {
    const char* name;
    std::vector<double> values;
    InlineList::CountRange range;
    std::vector<double> items;
    double countMin, countMax;
  };
  // Creation limits the values to the scale, cuts surplus from the end and fills a shortage with
  // the next free values: {15} with at least 3 becomes 15, 30, 45. An empty list starts at the
  // scale's lower bound, and a count range never goes below 1, so {-2, 0} acts as {1, 1}.
  const Case cases[] = {
      {"as given", {30, 60}, {1, 5}, {30, 60}, 1, 5},
      {"surplus dropped from the end", {15, 30, 45, 60}, {1, 3}, {15, 30, 45}, 1, 3},
      {"filled up to the smallest count", {15}, {3, 5}, {15, 30, 45}, 3, 5},
      {"no values", {}, {1, 5}, {15}, 1, 5},
      {"count range from zero acts as one", {}, {0, 4}, {15}, 1, 4},
      {"upper bound 1 allows one item", {30, 60}, {1, 1}, {30}, 1, 1},
      {"upper bound 0 allows one item", {30, 60}, {-2, 0}, {30}, 1, 1},
      {"values limited to the item scale", {1, 9999}, {1, 5}, {15, 720}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = list(c.values, c.range);
    EXPECT_EQ(l->values(), c.items);
    EXPECT_EQ(l->count()->value(), static_cast<double>(c.items.size()));
    EXPECT_EQ(l->count()->scale().range(), (InlineScale::Range{c.countMin, c.countMax}));
    EXPECT_EQ(l->count()->accessibilityLabel(), "Lengths");
    EXPECT_EQ(l->accessibilityLabel(), "Lengths");
    for (const auto& item : l->items()) EXPECT_EQ(item->accessibilityLabel(), "");
  }
}

TEST(InlineList, TextAndLabels) {
  auto l = list({15, 30});
  EXPECT_EQ(l->text(), "15 min, 30 min");
  EXPECT_EQ(l->label(1), "Length 2 of 2");
  EXPECT_EQ(l->items()[0]->editText()(15), "15");
}

TEST(InlineList, NextValue) {
  struct Case { const char* name; std::vector<double> items; double next; };
  // The search goes up from the last item, not the largest, and turns downwards when nothing above
  // is free: {660, 720} passes the taken 660 and ends at 600.
  const Case cases[] = {
      {"after 15 and 30", {15, 30}, 45},
      {"a single 720 steps down", {720}, 660},
      {"660 and 720 step down past 660", {660, 720}, 600},
      {"free point above the last", {720, 15, 30}, 45},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(list(c.items, {1, 20})->nextValue(), c.next) << c.name;

  // Every grid point taken: ends at the lower bound, taken or not.
  auto full = list({0, 1, 2}, {1, 5}, InlineScale({0, 2}, 1));
  EXPECT_EQ(full->nextValue(), 0);
  auto single = list({0}, {1, 5}, InlineScale({0, 0}, 1));
  EXPECT_EQ(single->nextValue(), 0);
}

TEST(InlineList, CountResizesFromTheEnd) {
  auto l = list({15, 60, 240});
  ListRecorder r(l);
  EXPECT_TRUE(l->count()->step(-1));
  EXPECT_EQ(l->values(), (std::vector<double>{15, 60}));
  // From 60 the band above applies, so the step is 30 and the new item is 90; the dropped 240 is
  // not remembered.
  EXPECT_TRUE(l->count()->step(1));
  EXPECT_EQ(l->values(), (std::vector<double>{15, 60, 90}));  // a new item, not the removed one
  EXPECT_EQ(r.owner, (std::vector<std::vector<double>>{{15, 60}, {15, 60, 90}}));
  EXPECT_EQ(r.observed, 2);
  EXPECT_EQ(l->label(0), "Length 1 of 3");
}

TEST(InlineList, TypedFractionalCountResizesToItsWholePart) {
  auto l = list({15, 30, 45});
  ListRecorder r(l);
  // The count accepts 2.5 as typed, the list keeps two items and sets the count back to 2. That
  // correction must not reach the owner as a second change, so one entry is expected.
  EXPECT_TRUE(l->count()->commit("2.5"));
  EXPECT_EQ(l->values(), (std::vector<double>{15, 30}));
  // The count shows the number of items again.
  EXPECT_EQ(l->count()->value(), 2);
  EXPECT_EQ(l->count()->text(), "2");
  EXPECT_EQ(r.owner.size(), 1u);
}

TEST(InlineList, ItemChangesReachTheOwnerThroughTheList) {
  auto l = list({15, 30});
  ListRecorder r(l);
  // 30 lies in the 15 band and becomes 45; the owner gets all values, not just the changed one.
  l->items()[1]->step(1);
  EXPECT_EQ(r.owner, (std::vector<std::vector<double>>{{15, 45}}));
  EXPECT_EQ(r.observed, 1);
  l->items()[0]->set(20, false);  // code change without notify: the owner is not told
  EXPECT_EQ(r.owner.size(), 1u);
}

TEST(InlineList, Normalize) {
  auto l = list({30, 15, 30});
  // Kept to check identity: normalize sorts and drops duplicates, yet the surviving 30 must be the
  // first object of that value, so anyone holding it still holds a list item.
  const auto firstThirty = l->items()[0];
  ListRecorder r(l);
  int countObserved = 0;
  l->count()->observe([&] { ++countObserved; });
  l->normalize();
  EXPECT_EQ(l->values(), (std::vector<double>{15, 30}));
  EXPECT_EQ(l->items()[1], firstThirty);
  EXPECT_EQ(l->count()->value(), 2);
  EXPECT_EQ(countObserved, 1);
  EXPECT_EQ(r.owner, (std::vector<std::vector<double>>{{15, 30}}));
  EXPECT_EQ(r.observed, 1);
  // A list already in order reports nothing, so normalize can be repeated without extra callbacks.
  l->normalize();
  EXPECT_EQ(r.owner.size(), 1u);
  EXPECT_EQ(r.observed, 1);

  // Within half a thousandth counts as equal; the smaller remains.
  auto close = list({1.0004, 1.0001}, {1, 5}, InlineScale({0, 10}, 1));
  close->normalize();
  EXPECT_EQ(close->values(), std::vector<double>{1.0001});
}

TEST(InlineList, ReleasedListLeavesItsNumbersHarmless) {
  std::shared_ptr<InlineNumber> count, item;
  {
    auto l = list({15, 30});
    count = l->count();
    item = l->items()[0];
  }
  // Count and item are shared pointers held past the list's end, so their callbacks must cope with
  // it being gone. The step still changes the number and returns true, and there is no list left
  // to resize.
  EXPECT_TRUE(count->step(1));
  EXPECT_TRUE(item->step(1));
}

TEST(InlinePickList, JoinOrder) {
  auto a = std::make_shared<InlinePicker>("A", "app", "App");
  auto b = std::make_shared<InlinePicker>("B", "app", "App");
  auto c = std::make_shared<InlinePicker>("C", "app", "App");
  auto item = [](std::shared_ptr<InlinePicker> p) { return std::make_shared<InlinePickList::Item>(p); };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<InlinePickList::Item>> items;
    bool showsAdd;
    std::optional<std::string> beforeAdd;
    std::string text;
  };
  // Without beforeAdd the add picker counts as the last entry and takes the final joiner: A, B, C
  // or +. With beforeAdd the items are joined among themselves first, then the add picker follows
  // its own joiner: A, B or C and +. That joiner is left out when no item comes before it or no
  // add picker after it.
  const Case cases[] = {
      {"three and add", {item(a), item(b), item(c)}, true, std::nullopt, "A, B, C or +"},
      {"three and add with beforeAdd", {item(a), item(b), item(c)}, true, " and ", "A, B or C and +"},
      {"one and add", {item(a)}, true, std::nullopt, "A or +"},
      {"two without add", {item(a), item(b)}, false, " and ", "A or B"},
      {"only the add picker", {}, true, std::nullopt, "+"},
      {"only the add picker with beforeAdd", {}, true, " and ", "+"},
      {"nothing", {}, false, std::nullopt, ""},
  };
  for (const Case& k : cases) {
    auto add = std::make_shared<InlinePicker>(std::nullopt, "+", "Add App");
    auto picks = InlinePickList::make(k.items, add, {", ", " or ", k.beforeAdd}, k.showsAdd, "Apps");
    EXPECT_EQ(picks->text(), k.text) << k.name;
    EXPECT_FALSE(add->showsChevron);
    const auto shown = picks->shownValues();
    EXPECT_EQ(shown.size(), k.items.size() + (k.showsAdd ? 1 : 0)) << k.name;
    if (k.showsAdd) {
      EXPECT_EQ(shown.back(), add) << k.name;
    }
  }
}

TEST(InlinePickList, PiecesOfEntriesWithWords) {
  auto hour = std::make_shared<InlineNumber>(9, InlineScale({0, 23}, 1), "Hour",
                                             [](double v) { return InlineNumber::plain(v) + ":00"; });
  auto entry = std::make_shared<InlinePickList::Item>(
      std::vector<InlinePickList::Item::Part>{std::string("at "), std::static_pointer_cast<InlineValue>(hour)});
  EXPECT_EQ(entry->text(), "at 9:00");
  EXPECT_EQ(entry->values(), (std::vector<std::shared_ptr<InlineValue>>{hour}));
  auto add = std::make_shared<InlinePicker>(std::nullopt, "+ add time", "Add Time");
  auto picks = InlinePickList::make({entry}, add, {", ", " or ", std::nullopt}, true, "Times");
  const auto pieces = picks->pieces();
  // The entry's two parts, the joiner and the add picker stay separate pieces, so the values in
  // the line can still be reached as objects.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(std::get<std::string>(pieces[0]), "at ");
  EXPECT_EQ(std::get<std::shared_ptr<InlineValue>>(pieces[1]), hour);
  EXPECT_EQ(std::get<std::string>(pieces[2]), " or ");
  EXPECT_EQ(std::get<std::shared_ptr<InlineValue>>(pieces[3]), add);
  EXPECT_EQ(picks->text(), "at 9:00 or + add time");
}

TEST(InlinePickList, SetItemsReRegistersOnTheNewValues) {
  auto oldValue = std::make_shared<InlinePicker>("Mail", "app", "App");
  auto newValue = std::make_shared<InlinePicker>("Notes", "app", "App");
  auto add = std::make_shared<InlinePicker>(std::nullopt, "+ add app", "Add App");
  auto picks = InlinePickList::make({std::make_shared<InlinePickList::Item>(oldValue)}, add,
                                    {", ", " or ", std::nullopt}, true, "Apps");
  int observed = 0;
  picks->observe([&] { ++observed; });
  oldValue->setTitle("Maps");
  EXPECT_EQ(observed, 1);

  // Replacing the items tells observers once and moves the list's registration from the old value
  // to the new one, so Music below goes unheard and Books is counted.
  picks->setItems({std::make_shared<InlinePickList::Item>(newValue)}, std::nullopt, true);
  EXPECT_EQ(observed, 2);
  EXPECT_TRUE(picks->showsAdd());  // absent keeps it
  oldValue->setTitle("Music");
  EXPECT_EQ(observed, 2);
  newValue->setTitle("Books");
  EXPECT_EQ(observed, 3);

  // The last argument is notify: false swaps the content without running observers.
  picks->setItems({}, false, false);
  EXPECT_EQ(observed, 3);
  EXPECT_FALSE(picks->showsAdd());
  EXPECT_TRUE(picks->pieces().empty());
  EXPECT_EQ(picks->text(), "");
}

TEST(InlinePickList, ReleasedListDropsItsRegistrations) {
  auto value = std::make_shared<InlinePicker>("Mail", "app", "App");
  int observed = 0;
  value->observe([&] { ++observed; });
  {
    auto picks = InlinePickList::make({std::make_shared<InlinePickList::Item>(value)},
                                      std::make_shared<InlinePicker>(std::nullopt, "+", "Add"),
                                      {", ", " or ", std::nullopt}, true, "Apps");
  }
  value->setTitle("Maps");  // only the remaining observer runs, and nothing crashes
  EXPECT_EQ(observed, 1);
  // Identifiers count up and are not reused: the test's observer took 1, the list 2, so the next
  // is 3 although the list is gone.
  EXPECT_EQ(value->observe([] {}), 3);  // the list had taken identifier 2
}

TEST(InlineCoach, ShownOncePerStoreAcrossRestarts) {
  const auto home = std::filesystem::temp_directory_path() / ("quill-coach-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. The variable must point to
  // the temporary folder before a store is opened, so the test stays out of the user's real
  // settings.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  {
    auto a = Preferences::Defaults::forDomain("com.orvane.quillmoor.coach-a");
    auto b = Preferences::Defaults::forDomain("com.orvane.quillmoor.coach-b");
    EXPECT_STREQ(InlineCoach::seenKey, "inlineValuesCoachSeen");
    EXPECT_TRUE(InlineCoach::shouldShow(*a));
    InlineCoach::markSeen(*a);
    EXPECT_FALSE(InlineCoach::shouldShow(*a));
    EXPECT_TRUE(InlineCoach::shouldShow(*b));  // stores are independent

    // Non-Boolean values read with the store's usual conversion.
    b->set(InlineCoach::seenKey, std::string("YES"));
    EXPECT_FALSE(InlineCoach::shouldShow(*b));
    b->set(InlineCoach::seenKey, std::int64_t{0});
    EXPECT_TRUE(InlineCoach::shouldShow(*b));
  }
  // A later launch reads the flag back from the file.
  const auto file = Preferences::Defaults::fileFor("com.orvane.quillmoor.coach-a");
  // The key must be in the file itself, not just in memory, or the flag would be lost on restart.
  EXPECT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("inlineValuesCoachSeen"), std::string::npos);
  EXPECT_FALSE(InlineCoach::shouldShow(*Preferences::Defaults::forDomain("com.orvane.quillmoor.coach-a")));

  if (saved) ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(home);
}
