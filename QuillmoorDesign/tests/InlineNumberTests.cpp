/*
 * Checks the number scale and the inline values built on a shared observable base: a stepped
 * number, a two-word choice and a picker. Input is limited or refused, then reaches the observers
 * and, if wanted, the owner's onChange, which is why the tests count the two separately. A state
 * text can stand in for a number until a notified change clears it. The last number test changes
 * the process locale and has to restore it.
 */
#include "QuillmoorDesign/Inline/InlineValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace {

InlineScale minutesScale() {
  return InlineScale({15, 720}, {{60, 15}, {240, 30}, {720, 60}});
}

std::shared_ptr<InlineNumber> number(double value, InlineScale scale = InlineScale({0, 10}, 1)) {
  return std::make_shared<InlineNumber>(value, std::move(scale), "Value",
                                        [](double v) { return InlineNumber::plain(v); });
}

// Records the owner's callbacks and the observers' runs.
struct Recorder {
  explicit Recorder(const std::shared_ptr<InlineNumber>& n) {
    n->onChange = [this](double v) { owner.push_back(v); };
    n->observe([this] { ++observed; });
  }
  std::vector<double> owner;
  int observed = 0;
};

}  // namespace

TEST(InlineScale, BandStepping) {
  const InlineScale s = minutesScale();
  struct Case { double value, up, down; };
  // A move goes to the next grid point of the band, not by a full step: 70 goes up to 90, not 100,
  // and 700 up to 720. At the bounds, 15 down and 720 up stay put.
  const Case cases[] = {{15, 30, 15},   {50, 60, 45},   {60, 90, 45},   {70, 90, 60},
                        {240, 300, 210}, {250, 300, 240}, {700, 720, 660}, {720, 720, 660}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(s.next(c.value, true), c.up) << c.value;
    EXPECT_DOUBLE_EQ(s.next(c.value, false), c.down) << c.value;
  }
  // Steps are taken one by one, each with the band it starts in: 15, 30, 45, 60, 90, 120. Zero
  // steps only limits, so 70 stays off the grid.
  EXPECT_DOUBLE_EQ(s.stepped(15, 5), 120);
  EXPECT_DOUBLE_EQ(s.stepped(300, -3), 180);
  EXPECT_DOUBLE_EQ(s.stepped(15, 1000), 720);
  EXPECT_DOUBLE_EQ(s.stepped(720, -1000), 15);
  EXPECT_DOUBLE_EQ(s.stepped(70, 0), 70);
  EXPECT_DOUBLE_EQ(s.stepped(9999, 0), 720);
  // A value on a band edge moves up with the band above and down with the one below.
  EXPECT_DOUBLE_EQ(s.step(60, true), 30);
  EXPECT_DOUBLE_EQ(s.step(60, false), 15);
  EXPECT_DOUBLE_EQ(s.step(60 + 5e-10, true), 30);  // within 1e-9 counts as on the edge
  EXPECT_DOUBLE_EQ(s.step(240, true), 60);
}

TEST(InlineScale, SingleBandAndLimits) {
  const InlineScale s({0, 10}, 3);
  EXPECT_EQ(s.bands(), (std::vector<InlineScale::Band>{{10, 3}}));
  EXPECT_DOUBLE_EQ(s.stepped(0, 3), 9);
  EXPECT_DOUBLE_EQ(s.next(9, true), 10);  // the upper bound is reachable off the grid
  EXPECT_DOUBLE_EQ(s.next(10, false), 9);
  EXPECT_DOUBLE_EQ(s.next(4, true), 6);   // between grid points snaps in the direction of the move
  EXPECT_DOUBLE_EQ(s.next(4, false), 3);
  EXPECT_DOUBLE_EQ(s.next(6 + 1e-10, true), 9);
  EXPECT_DOUBLE_EQ(s.limit(-4), 0);
  EXPECT_DOUBLE_EQ(s.limit(40), 10);
  EXPECT_TRUE(s.isAtMin(1e-10));
  EXPECT_TRUE(s.isAtMax(10 - 1e-10));
  EXPECT_FALSE(s.isAtMax(9.99));
  // A single step is stored as one band that ends at the range's upper bound, so both forms
  // compare equal.
  EXPECT_EQ(InlineScale({0, 10}, 3), InlineScale({0, 10}, std::vector<InlineScale::Band>{{10, 3}}));
}

// EXPECT_DEATH matches the text on the error stream of a child process, so the messages are part
// of the check. The last case shows that a bad step is found in later bands too.
TEST(InlineScaleDeathTest, ProgrammingErrorsStop) {
  EXPECT_DEATH(InlineScale({0, 1}, std::vector<InlineScale::Band>{}), "at least one band");
  EXPECT_DEATH(InlineScale({0, 1}, 0), "greater than 0");
  EXPECT_DEATH(InlineScale({0, 1}, std::vector<InlineScale::Band>{{0.5, 1}, {1, -2}}), "greater than 0");
}

TEST(InlineNumber, CreationLimitsSilently) {
  auto n = std::make_shared<InlineNumber>(50, InlineScale({0, 10}, 1), "Count",
                                          [](double v) { return InlineNumber::plain(v) + "x"; });
  EXPECT_EQ(n->value(), 10);
  EXPECT_EQ(n->text(), "10x");
  EXPECT_EQ(n->accessibilityLabel(), "Count");
  EXPECT_EQ(n->editText()(2.5), "2.5");  // plain by default
  EXPECT_EQ(n->parse()(" 3 "), 3.0);     // default parse
  EXPECT_TRUE(n->isAtMax());
}

TEST(InlineNumber, Set) {
  struct Case {
    const char* name;
    double start;
    std::optional<std::string> state;
    double to;
    bool notify;
    bool returns;
    double value;
    std::vector<double> owner;
    int observed;
    bool stateAfter;
  };
  // The value is limited first and then compared, so 40 at the bound 10 is no change. With notify,
  // a standing state makes even an equal value count as a change, because the state is cleared;
  // without notify the state stays.
  const Case cases[] = {
      {"change with notify", 3, {}, 5, true, true, 5, {5}, 1, false},
      {"change without notify", 3, {}, 5, false, true, 5, {}, 1, false},
      {"within 1e-9 is no change", 3, {}, 3 + 1e-10, true, false, 3, {}, 0, false},
      {"beyond the range stores the bound", 3, {}, 40, true, true, 10, {10}, 1, false},
      {"already at the bound", 10, {}, 40, true, false, 10, {}, 0, false},
      {"unchanged with notify clears a state", 3, "off", 3, true, true, 3, {3}, 1, false},
      {"without notify keeps a state", 3, "off", 4, false, true, 4, {}, 1, true},
      {"unchanged without notify keeps a state", 3, "off", 3, false, false, 3, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = number(c.start);
    // Set before the recorder is attached, so this notification is not counted.
    n->setState(c.state);
    Recorder r(n);
    EXPECT_EQ(n->set(c.to, c.notify), c.returns);
    EXPECT_DOUBLE_EQ(n->value(), c.value);
    EXPECT_EQ(r.owner, c.owner);
    EXPECT_EQ(r.observed, c.observed);
    EXPECT_EQ(n->state().has_value(), c.stateAfter);
  }
}

TEST(InlineNumber, StepLeavesAStateFirst) {
  struct Case { int by; double value; std::vector<double> owner; };
  // Leaving the state uses up the first step in either direction and shows the stored value again:
  // 2 moves 3 to 4, -3 moves it to 1, and 0 merely clears the state, which still reports 3 to the
  // owner.
  const Case cases[] = {{0, 3, {3}}, {1, 3, {3}}, {2, 4, {4}}, {-1, 3, {3}}, {-3, 1, {1}}};
  for (const Case& c : cases) {
    auto n = number(3);
    n->setState("never");
    Recorder r(n);
    EXPECT_TRUE(n->step(c.by));
    EXPECT_DOUBLE_EQ(n->value(), c.value) << c.by;
    EXPECT_EQ(r.owner, c.owner) << c.by;
    EXPECT_FALSE(n->state()) << c.by;
  }
  auto plain = number(3);
  EXPECT_TRUE(plain->step(2));
  EXPECT_EQ(plain->value(), 5);
  EXPECT_FALSE(plain->step(0));  // nothing to do without a state
}

TEST(InlineNumber, StateText) {
  auto n = number(0);
  int observed = 0;
  int owner = 0;
  n->observe([&] { ++observed; });
  n->onChange = [&](double) { ++owner; };
  EXPECT_TRUE(n->isAtMin());
  n->setState("off");
  EXPECT_EQ(n->text(), "off");
  // While a state text shows, neither bound counts as reached, though the value is still 0.
  EXPECT_FALSE(n->isAtMin());
  EXPECT_FALSE(n->isAtMax());
  n->setState("off");
  EXPECT_EQ(observed, 1);
  n->setState(std::nullopt);
  EXPECT_EQ(n->text(), "0");
  EXPECT_EQ(observed, 2);
  EXPECT_EQ(owner, 0);
}

TEST(InlineNumber, CommitTyped) {
  struct Case { const char* typed; bool accepted; double value; };
  // A comma counts as the decimal mark, and tabs and Unicode spaces around the number are dropped,
  // but line breaks are refused. Finite numbers beyond the range are limited, 12 to 10, while
  // 1e999 overflows and is refused like inf. The literal before the 6 is split because the hex
  // escape would otherwise take the 6 in as a digit.
  const Case cases[] = {
      {" 2,5 ", true, 2.5},     {"7", true, 7},          {"+4", true, 4},         {"1e0", true, 1},
      {"0x1p2", true, 4},       {"\t8\t", true, 8},      {"\xC2\xA0" "6\xE2\x80\x83", true, 6},  // no-break and em spaces
      {"12", true, 10},         {"-3", true, 0},
      {"abc", false, 3},        {"", false, 3},          {"   ", false, 3},       {"inf", false, 3},
      {"-infinity", false, 3},  {"nan", false, 3},       {"1e999", false, 3},     {"2 5", false, 3},
      {"5x", false, 3},         {"\n5", false, 3},       {"5\n", false, 3},       {"\xD9\xA5", false, 3},  // Arabic-Indic five
      {"1,2,3", false, 3},
  };
  for (const Case& c : cases) {
    auto n = number(3);
    EXPECT_EQ(n->commit(c.typed), c.accepted) << c.typed;
    EXPECT_DOUBLE_EQ(n->value(), c.value) << c.typed;
  }
  // An embedded NUL ends nothing early: the whole text must be a number.
  auto n = number(3);
  // The length argument keeps the NUL in the string; without it the constructor would stop after
  // the 4.
  EXPECT_FALSE(n->commit(std::string("4\0", 2)));
}

TEST(InlineNumber, CommitOfTheCurrentValue) {
  auto n = number(3);
  Recorder r(n);
  // True means the text was accepted, not that something changed.
  EXPECT_TRUE(n->commit("3"));
  EXPECT_TRUE(r.owner.empty());
  EXPECT_EQ(r.observed, 0);
  n->setState("off");
  EXPECT_TRUE(n->commit("3"));
  EXPECT_EQ(r.owner, std::vector<double>{3});
  EXPECT_FALSE(n->state());
  // A refusal keeps the state text.
  n->setState("off");
  EXPECT_FALSE(n->commit("x"));
  EXPECT_EQ(n->state(), "off");
}

TEST(InlineNumber, TypedValuesAreNotMovedOntoTheGrid) {
  auto n = number(1);
  EXPECT_TRUE(n->commit("2.5"));
  EXPECT_DOUBLE_EQ(n->value(), 2.5);
  // From 2.5 the step goes to the next grid point, 3, not to 3.5.
  EXPECT_TRUE(n->step(1));
  EXPECT_DOUBLE_EQ(n->value(), 3);
}

TEST(InlineNumber, Plain) {
  struct Case { double value; const char* text; };
  // Negative zero loses its sign, whole numbers are written without an exponent, and 1/3 keeps
  // enough digits to read back as the same double.
  const Case cases[] = {{15, "15"}, {-3, "-3"}, {-0.0, "0"}, {2.5, "2.5"}, {0.1, "0.1"},
                        {1e15, "1000000000000000"}, {1.0 / 3, "0.3333333333333333"}, {-0.25, "-0.25"}};
  for (const Case& c : cases) EXPECT_EQ(InlineNumber::plain(c.value), c.text) << c.value;
  // Outside the design, but never a stop.
  EXPECT_FALSE(InlineNumber::plain(std::numeric_limits<double>::infinity()).empty());
  EXPECT_FALSE(InlineNumber::plain(1e300).empty());
  EXPECT_FALSE(InlineNumber::plain(std::nan("")).empty());
}

TEST(InlineNumber, ObserversRunInOrderFromACopy) {
  auto n = number(0);
  std::vector<std::string> runs;
  int second = 0;
  n->observe([&] { runs.push_back("a"); n->removeObserver(second); n->observe([&] { runs.push_back("late"); }); });
  second = n->observe([&] { runs.push_back("b"); });
  EXPECT_EQ(second, 2);
  n->set(1, false);
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));  // removal and addition count from the next run
  runs.clear();
  n->removeObserver(99);
  // This run works on the updated list, so the removed observer is gone and the first late one
  // runs. The late one added during this run waits for the next.
  n->set(2, false);
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "late"}));
}

TEST(InlineNumber, ParsesInTheCLocaleWhateverTheProcessLocale) {
  // Build a comma-decimal locale in a temporary folder; skip if the
  // machine lacks the locale sources.
  const auto dir = std::filesystem::temp_directory_path() / ("quill-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // localedef can return an error code for mere warnings, so the test is skipped only if the
  // locale folder is missing too.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no de_DE locale sources";
  }
  const char* savedPath = std::getenv("LOCPATH");
  // Copied into a string because a later setlocale call may overwrite the returned text.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_EQ(std::strtod("2,5", nullptr), 2.5);  // the process really reads commas now

  EXPECT_EQ(InlineNumber::defaultParse("2.5"), 2.5);
  EXPECT_EQ(InlineNumber::defaultParse("2,5"), 2.5);
  EXPECT_EQ(InlineNumber::defaultParse("1.5e1"), 15.0);
  EXPECT_EQ(InlineNumber::defaultParse("1.000"), 1.0);  // no grouping
  EXPECT_EQ(InlineNumber::plain(2.5), "2.5");
  EXPECT_EQ(InlineNumber::plain(1234567), "1234567");

  // Locale and LOCPATH belong to the whole process, so they go back before the next test; the
  // folder is removed last, once nothing points to it.
  std::setlocale(LC_ALL, saved.c_str());
  if (savedPath) ::setenv("LOCPATH", savedPath, 1); else ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

TEST(InlineChoice, SelectAndFlip) {
  struct Case { int index; int stored; };
  // Creation moves an index outside 0 and 1 to the nearer end.
  for (const Case& c : {Case{5, 1}, Case{-1, 0}, Case{0, 0}, Case{1, 1}}) {
    InlineChoice choice({"on", "off"}, c.index, "Mode");
    EXPECT_EQ(choice.index(), c.stored) << c.index;
  }
  auto choice = std::make_shared<InlineChoice>(std::vector<std::string>{"quietly", "loudly"}, 0, "Mode");
  std::vector<int> owner;
  int observed = 0;
  choice->onChange = [&](int i) { owner.push_back(i); };
  choice->observe([&] { ++observed; });
  // Unlike creation, select ignores an index out of range instead of limiting it, and choosing the
  // current word does nothing either, so neither callback runs.
  choice->select(2, true);
  choice->select(-1, true);
  choice->select(0, true);
  EXPECT_EQ(observed, 0);
  choice->select(1, false);
  EXPECT_EQ(choice->text(), "loudly");
  EXPECT_EQ(observed, 1);
  EXPECT_TRUE(owner.empty());
  // A flip notifies the owner: from 1 to 0 and back gives {0, 1} and two more observer runs, 3
  // with the earlier silent select.
  choice->flip();
  choice->flip();
  EXPECT_EQ(owner, (std::vector<int>{0, 1}));
  EXPECT_EQ(observed, 3);
  EXPECT_EQ(choice->text(), "loudly");
}

TEST(InlineChoiceDeathTest, NeedsExactlyTwoWords) {
  EXPECT_DEATH(InlineChoice({"one"}, 0, "x"), "exactly two");
  EXPECT_DEATH(InlineChoice({"a", "b", "c"}, 0, "x"), "exactly two");
}

TEST(InlinePicker, TitleAndPlaceholder) {
  auto picker = std::make_shared<InlinePicker>("Mail", "any app", "App");
  int observed = 0;
  picker->observe([&] { ++observed; });
  EXPECT_EQ(picker->text(), "Mail");
  EXPECT_FALSE(picker->isEmpty());
  EXPECT_TRUE(picker->showsChevron);
  picker->setTitle("Mail");
  EXPECT_EQ(observed, 0);
  picker->setTitle(std::nullopt);
  EXPECT_EQ(observed, 1);
  EXPECT_TRUE(picker->isEmpty());
  EXPECT_EQ(picker->text(), "any app");

  // The choose protocol: the owner answers through the completion.
  picker->choose = [](QWidget*, InlinePicker::Completion done) { done("Safari"); };
  // choose does not set the title by itself; the completion given here does, and so the observer
  // runs again.
  picker->choose(nullptr, [&](std::optional<std::string> title) { picker->setTitle(title); });
  EXPECT_EQ(picker->text(), "Safari");
  EXPECT_EQ(observed, 2);
}

TEST(InlineValue, RemovalNotifiesNobody) {
  auto picker = std::make_shared<InlinePicker>("Mail", "app", "App");
  int observed = 0, removed = 0;
  picker->observe([&] { ++observed; });
  // Neither setting nor running the removal goes through the observers; only the given closure
  // runs.
  picker->setRemoval(InlineRemoval{"Remove", [&] { ++removed; }});
  ASSERT_TRUE(picker->removal());
  EXPECT_EQ(picker->removal()->title, "Remove");
  picker->removal()->run();
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(observed, 0);
  InlineValue base("Base");
  EXPECT_EQ(base.text(), "");
}
