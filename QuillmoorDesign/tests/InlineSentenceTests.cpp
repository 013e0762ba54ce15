/*
 * Checks how a sentence template is split into text and slot pieces, and how a sentence built on
 * that split reads its values. Parsing comes first and needs no values: a table of fixed cases,
 * then random templates held against invariants. The later tests build sentences on shared value
 * objects, change those objects from outside, and compare the text, the pieces and the list of
 * values. The last one follows a reload, where the owner writes stored settings back into the same
 * objects and the observers hear of it while the change handlers do not.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include <random>

using Piece = InlineSentence::Piece;

namespace {

Piece T(std::string s) { return Piece::makeText(std::move(s)); }
Piece S(int i) { return Piece::makeSlot(i); }

// Writes the pieces as one string, text in square brackets and slots in angle brackets. The
// brackets keep piece borders visible: one text "ab" gives "[ab]", two texts give "[a][b]", so a
// wrongly split literal fails the comparison.
std::string describe(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) out += p.kind == Piece::Kind::text ? "[" + p.text + "]" : "<" + std::to_string(p.slot) + ">";
  return out;
}

// The formatter adds the unit, so number(30) reads "30 min" in the sentences below.
std::shared_ptr<InlineNumber> number(double v, std::string label = "Minutes") {
  return std::make_shared<InlineNumber>(v, InlineScale({0, 100}, 1), std::move(label),
                                        [](double x) { return InlineNumber::plain(x) + " min"; });
}

}  // namespace

// `slots` is how many slots the parser may fill. A placeholder it cannot fill stays in the text
// and joins its neighbours: "a %3$@ b" with two slots is one text piece, not three.
TEST(InlineSentenceParse, Cases) {
  struct Case { const char* name; std::string text; int slots; std::vector<Piece> pieces; };
  // Templates number slots from one, pieces from zero, so "%2$@" gives slot 1. Plain "%@" runs on
  // its own counter, which numbered placeholders leave alone: "%1$@ %@" gives slot 0 twice.
  // Doubled percents are taken from the left before a placeholder is looked for, so "%%@" is the
  // text "%@".
  const Case cases[] = {
      {"empty", "", 2, {}},
      {"no percent", "fans run fast", 2, {T("fans run fast")}},
      {"doubled percent", "100%% on", 0, {T("100% on")}},
      {"doubled percent then at", "%%@", 1, {T("%@")}},
      {"trailing percent", "up to 5%", 1, {T("up to 5%")}},
      {"two sequential", "%@ %@", 2, {S(0), T(" "), S(1)}},
      {"adjacent", "%@%@", 2, {S(0), S(1)}},
      {"sequential beyond slots", "%@ %@", 1, {S(0), T(" %@")}},
      {"reordered", "%2$@ %1$@", 2, {S(1), T(" "), S(0)}},
      {"numbered does not move the counter", "%1$@ %@", 2, {S(0), T(" "), S(0)}},
      {"leading zeros", "%01$@", 1, {S(0)}},
      {"number zero", "%0$@", 2, {T("%0$@")}},
      {"number above slots", "a %3$@ b", 2, {T("a %3$@ b")}},
      {"no dollar", "%1@", 2, {T("%1@")}},
      {"dollar without at", "%1$d", 2, {T("%1$d")}},
      {"number at the end", "%1$", 2, {T("%1$")}},
      {"other printf forms stay", "%d and %s", 2, {T("%d and %s")}},
      {"non-ASCII digits", "%\xD9\xA1$@", 2, {T("%\xD9\xA1$@")}},  // Arabic-Indic one
      {"overflowing number", "%99999999999999999999$@", 2, {T("%99999999999999999999$@")}},
      {"text around slots", "While closed, fans run at %@.", 1, {T("While closed, fans run at "), S(0), T(".")}},
      {"counter counts literal placeholders", "%@ %@ %2$@", 1, {S(0), T(" %@ %2$@")}},
      {"multi-byte text", "caf\xC3\xA9 %@ \xE2\x80\x94", 1, {T("caf\xC3\xA9 "), S(0), T(" \xE2\x80\x94")}},
      {"combining mark binds to the percent", "%\xCC\x81@", 1, {T("%\xCC\x81@")}},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide the ones after it; the case name
  // tells them apart.
  for (const Case& c : cases)
    EXPECT_EQ(describe(InlineSentence::parse(c.text, c.slots)), describe(c.pieces)) << c.name;
}

TEST(InlineSentenceParse, NeverYieldsBadPieces) {
  // Random templates over the placeholder alphabet: slot indices in range, no
  // empty text, never two texts in a row, and the text round-trips.
  const std::string alphabet[] = {"%", "@", "$", "1", "2", "0", "9", " ", "a", "\xD9\xA1", "\xC3\xA9"};
  // A fixed seed gives the same templates on each run. The engine's sequence is set by the
  // standard while the library's distributions are not, so plain remainders keep the templates
  // alike across platforms too.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Counts alphabet entries, 0 to 11, not bytes: the last two entries take two bytes each.
    // Length 0 covers the empty template.
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) text += alphabet[rng() % std::size(alphabet)];
    // From 0 to 3 slots, so a digit such as 9 is out of range throughout and 1 is sometimes in
    // range.
    const int slots = static_cast<int>(rng() % 4);
    const auto pieces = InlineSentence::parse(text, slots);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].kind == Piece::Kind::slot) {
        ASSERT_GE(pieces[i].slot, 0) << text;
        ASSERT_LT(pieces[i].slot, slots) << text;
      } else {
        ASSERT_FALSE(pieces[i].text.empty()) << text;
        // Neighbouring slots are allowed. Two neighbouring texts would mean that a literal run was
        // split where nothing was substituted.
        if (i > 0) {
          ASSERT_NE(pieces[i - 1].kind, Piece::Kind::text) << text;
        }
      }
    }
    // Without slots nothing is substituted: only "%%" collapses.
    if (slots == 0) {
      // Builds the expected text separately from the parser: each byte is copied, and the second
      // percent of a pair is skipped. Pairs do not overlap, so "%%%" becomes "%%": the first two
      // collapse and the third stands alone.
      std::string expected;
      for (std::size_t i = 0; i < text.size(); ++i) {
        expected += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
      }
      // The checks above leave at most one piece here: no slot index is below zero slots, and two
      // texts cannot follow each other. An empty template has no piece at all.
      const std::string joined = pieces.empty() ? "" : pieces[0].text;
      ASSERT_EQ(joined, expected) << text;
    }
  }
}

TEST(InlineSentence, PlainTextAndPieces) {
  auto minutes = number(30);
  auto mode = std::make_shared<InlineChoice>(std::vector<std::string>{"quietly", "loudly"}, 1, "Mode");
  InlineSentence sentence("After %@, end %@.", {InlineSlot::number(minutes), InlineSlot::choice(mode)});
  EXPECT_EQ(sentence.plainText(), "After 30 min, end loudly.");
  EXPECT_EQ(sentence.pieces(), (std::vector<Piece>{T("After "), S(0), T(", end "), S(1), T(".")}));

  // The sentence shares the number object, so a state set on it replaces "30 min" in the next text
  // without rebuilding the sentence.
  minutes->setState("never");
  EXPECT_EQ(sentence.plainText(), "After never, end loudly.");

  // An empty template gives no pieces, not one piece with empty text.
  InlineSentence empty("", {});
  EXPECT_TRUE(empty.pieces().empty());
  EXPECT_EQ(empty.plainText(), "");
}

TEST(InlineSentence, TemplateFunctionIsReadOnEveryRequest) {
  auto a = number(1);
  auto b = number(2);
  std::string language = "%@ then %@";
  // The lambda captures the string by reference, so the assignment below reaches the sentence
  // without any call to it.
  InlineSentence sentence({InlineSlot::number(a), InlineSlot::number(b)}, [&] { return language; });
  EXPECT_EQ(sentence.plainText(), "1 min then 2 min");
  // Only the word order changes. The slot list stays as it was, and the numbers pick from it, so
  // "%2$@" still means b.
  language = "%2$@ before %1$@";
  EXPECT_EQ(sentence.plainText(), "2 min before 1 min");
  EXPECT_EQ(sentence.pieces(), (std::vector<Piece>{S(1), T(" before "), S(0)}));
}

TEST(InlineSentence, ReloadIsTheOwnersAndNeverCalledHere) {
  int reloads = 0;
  InlineSentence sentence("%@", {InlineSlot::number(number(3))});
  // Empty until the owner assigns it, so a caller has to test it before calling.
  EXPECT_FALSE(sentence.reload);
  sentence.reload = [&] { ++reloads; };
  (void)sentence.plainText();
  (void)sentence.values();
  EXPECT_EQ(reloads, 0);
  sentence.reload();
  EXPECT_EQ(reloads, 1);
}

TEST(InlineSentence, EverySlotKind) {
  auto speed = number(40);
  auto mode = std::make_shared<InlineChoice>(std::vector<std::string>{"on", "off"}, 0, "Mode");
  auto app = std::make_shared<InlinePicker>(std::nullopt, "any app", "App");
  auto lengths = InlineList::make(
      {15, 30}, {1, 5}, InlineScale({15, 720}, 15), "Lengths", [](double v) { return InlineNumber::plain(v); },
      [](int i, int n) { return "Length " + std::to_string(i + 1) + " of " + std::to_string(n); },
      [](double v) { return InlineNumber::plain(v) + "m"; }, nullptr, nullptr,
      [](const std::vector<std::string>& t) {
        // The separator goes before every entry but the first: 15m and 30m give "15m, 30m", and a
        // single entry gets none.
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) out += (i ? ", " : "") + t[i];
        return out;
      });
  auto add = std::make_shared<InlinePicker>(std::nullopt, "+ add app", "Add App");
  auto first = std::make_shared<InlinePicker>("Mail", "app", "App");
  // The add picker is shown as the last entry. With one pick there are two entries, joined by " or
  // " alone; the comma appears from three entries on, as in the reload test.
  auto picks = InlinePickList::make({std::make_shared<InlinePickList::Item>(first)}, add, {", ", " or ", std::nullopt},
                                    true, "Apps");

  InlineSentence sentence("Fans %@ at %@; offer %@ lengths: %@; watch %@; stop with %@.",
                          {InlineSlot::choice(mode), InlineSlot::number(speed), InlineSlot::listCount(lengths),
                           InlineSlot::listItems(lengths), InlineSlot::picks(picks), InlineSlot::picker(app)});
  EXPECT_EQ(sentence.plainText(), "Fans on at 40 min; offer 2 lengths: 15m, 30m; watch Mail or + add app; stop with any app.");

  // Each object once, at its first position; a list offers itself, then its count.
  const std::vector<std::shared_ptr<InlineValue>> expected{mode, speed, lengths, lengths->count(), picks, app};
  // Shared pointers compare by address, so this checks that the very same objects come back, in
  // this order.
  EXPECT_EQ(sentence.values(), expected);

  // Slot values: a count slot stands for the count number.
  EXPECT_EQ(sentence.slotList()[2].value(), lengths->count());
  EXPECT_EQ(sentence.slotList()[3].value(), lengths);
  EXPECT_EQ(sentence.slotList()[2].text(), "2");
  EXPECT_EQ(sentence.slotList()[3].text(), "15m, 30m");

  // Slots no placeholder names still count in values.
  InlineSentence partial("only %2$@", {InlineSlot::number(speed), InlineSlot::picker(app)});
  EXPECT_EQ(partial.pieces(), (std::vector<Piece>{T("only "), S(1)}));
  EXPECT_EQ(partial.values(), (std::vector<std::shared_ptr<InlineValue>>{speed, app}));
}

TEST(InlineSentence, SharedValueIsListedOnce) {
  auto n = number(5);
  // Both slots hold one object. The text reads it twice, but a loop over values() that attaches
  // observers meets it once.
  InlineSentence sentence("%@ and %@", {InlineSlot::number(n), InlineSlot::number(n)});
  EXPECT_EQ(sentence.values().size(), 1u);
  EXPECT_EQ(sentence.plainText(), "5 min and 5 min");
}

TEST(InlineSentence, ReloadBringsEveryValueBackToTheStoredSettings) {
  // The owner's settings, changed behind the sentence's back (another window, a migration).
  struct Store { double minutes = 30; int mode = 0; std::optional<std::string> app; std::vector<std::string> apps{"Mail"}; } store;

  auto minutes = number(store.minutes);
  auto mode = std::make_shared<InlineChoice>(std::vector<std::string>{"quietly", "loudly"}, store.mode, "Mode");
  auto app = std::make_shared<InlinePicker>(store.app, "any app", "App");
  auto add = std::make_shared<InlinePicker>(std::nullopt, "+ add app", "Add App");
  // Reads the store at each call and makes new item objects, so the first build and every reload
  // take the same path.
  auto entries = [&store] {
    std::vector<std::shared_ptr<InlinePickList::Item>> items;
    for (const auto& name : store.apps)
      items.push_back(std::make_shared<InlinePickList::Item>(std::make_shared<InlinePicker>(name, "app", "App")));
    return items;
  };
  auto picks = InlinePickList::make(entries(), add, {", ", " or ", std::nullopt}, true, "Apps");
  int ownerCalls = 0;
  minutes->onChange = [&](double) { ++ownerCalls; };
  mode->onChange = [&](int) { ++ownerCalls; };

  auto sentence = std::make_shared<InlineSentence>(
      "After %@ end %@ for %@ while %@ runs.",
      std::vector<InlineSlot>{InlineSlot::number(minutes), InlineSlot::choice(mode), InlineSlot::picker(app),
                              InlineSlot::picks(picks)});
  // Writes into the existing objects instead of making new ones, so the sentence's slots and the
  // observers attached below stay connected.
  sentence->reload = [&] {
    minutes->set(store.minutes, false);
    mode->select(store.mode, false);
    app->setTitle(store.app);
    picks->setItems(entries(), store.apps.size() < 8, true);
  };
  int observed = 0;
  // Four values, one for each slot: the pick list counts once, however many entries it holds.
  for (const auto& value : sentence->values()) value->observe([&] { ++observed; });
  EXPECT_EQ(sentence->plainText(), "After 30 min end quietly for any app while Mail or + add app runs.");

  // Assigned in place, because the lambdas above hold a reference to this object.
  store = {45, 1, "Safari", {"Mail", "Notes"}};
  sentence->reload();
  EXPECT_EQ(sentence->plainText(), "After 45 min end loudly for Safari while Mail, Notes or + add app runs.");
  EXPECT_EQ(observed, 4);     // every value told its views
  EXPECT_EQ(ownerCalls, 0);   // re-reading a setting does not store it again
  sentence->reload();         // nothing changed: only the pick list re-announces its entries
  // Four plus one: the number, the choice and the picker were given what they already held, while
  // the pick list received freshly made items.
  EXPECT_EQ(observed, 5);
}
