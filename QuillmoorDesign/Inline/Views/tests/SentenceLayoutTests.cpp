// Layout, reflow, the hold protocol and list syncing of the sentence view.

#include <QObject>  // Qt's keyword macros come first: the sentence headers must live with them

#include "QuillmoorDesign/Inline/Views/tests/SentenceFixture.h"

namespace {

using Sentence = InlineSentence;

// Adds nothing to SentenceFixture but a suite name of its own, so set-up that other suites also
// need belongs in the base.
class SentenceLayout : public SentenceFixture {};

// An empty text still measures one full line of 24 points, so a sentence without words does not
// collapse to zero height.
TEST_F(SentenceLayout, EmptySentenceIsOneEmptyLine) {
  show(std::make_shared<Sentence>("", std::vector<InlineSlot>{}));
  EXPECT_DOUBLE_EQ(view->measure(false, 400), 24);
  EXPECT_TRUE(view->placedWords().empty());
  EXPECT_TRUE(view->allTokens().empty());
  // The view's slot list is reachable after Qt's headers.
  EXPECT_TRUE(view->sentence()->slotList().empty());
}

// Runs of white space collapse to one gap, and a slot is spaced like a word. In a 24 point line a
// word 18 high sits at y = (24 - 18) / 2 = 3, and a token 20 high at y = (24 - 20) / 2 = 2.
TEST_F(SentenceLayout, WordsAndTokensSitOnTheirLines) {
  auto n = minutes(30);
  show(std::make_shared<Sentence>("  Sleep   after\n\n%@, then stop.", std::vector{InlineSlot::number(n)}));
  const auto placed = view->placedWords();
  ASSERT_EQ(words(), (std::vector<QString>{"Sleep", "after", ",", "then", "stop."}));
  EXPECT_DOUBLE_EQ(placed[0].rect.x(), 0);  // leading spaces give no indent
  EXPECT_DOUBLE_EQ(placed[0].rect.y(), 3);
  EXPECT_DOUBLE_EQ(placed[0].rect.height(), 18);
  // Several spaces and line feeds give one space's gap and no new line.
  const double gap = placed[1].rect.x() - (placed[0].rect.x() + placed[0].rect.width() - 2);
  EXPECT_GT(gap, 1);
  EXPECT_LT(gap, 6);
  auto* token = tokenAt<InlineNumberTokenView>(0);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->geometry().y(), 2);
  EXPECT_EQ(token->geometry().height(), 20);
  // The token follows "after" by the gap measured between the two words, so the line feeds before
  // the slot count as one space. Token geometry is in whole pixels while word rects are doubles,
  // hence the tolerance of 1.
  EXPECT_NEAR(token->geometry().x(), placed[1].rect.right() - 2 + gap, 1.0);
  // The comma glued to the token stands right after it.
  EXPECT_NEAR(placed[2].rect.x(), token->geometry().right() + 1, 1.0);
  EXPECT_DOUBLE_EQ(view->laidOutHeight(), 24);
}

// The no-break space makes "cccc" and "dddd" one entry that can't be split, even when the line is
// too narrow for it.
TEST_F(SentenceLayout, NoBreakSpaceKeepsWordsTogetherAndRunsWrap) {
  show(std::make_shared<Sentence>("aaaa bbbb cccc\u00a0dddd", std::vector<InlineSlot>{}), 400);
  ASSERT_EQ(words(), (std::vector<QString>{"aaaa", "bbbb", "cccc dddd"}));
  // Narrow enough that only one word fits per line: the joined pair never parts.
  const double one = view->placedWords()[0].rect.width();
  // Four points more than one short word leaves no room for a second, so the three entries take
  // three lines, at y = 3, 27 and 51.
  view->resize(static_cast<int>(one) + 4, 200);
  pump();
  const auto& placed = view->placedWords();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_DOUBLE_EQ(placed[1].rect.y(), 24 + 3);
  EXPECT_DOUBLE_EQ(placed[2].rect.y(), 48 + 3);  // wider than the line: overflows on its own line
  EXPECT_DOUBLE_EQ(placed[2].rect.x(), 0);
  // Three lines of 24 points give 72.
  EXPECT_DOUBLE_EQ(view->measure(false, one + 4), 72);
  EXPECT_DOUBLE_EQ(view->measure(false, 1000), 24);  // another width, measured without applying
}

// Follows one hold from start to finish. Beginning it records the holder, freezes the layout and
// lifts the token. Ending it with animation thaws the layout and starts a reflow, and the token
// stays lifted until that reflow is done.
TEST_F(SentenceLayout, HoldFreezesAndReleaseReflows) {
  auto a = count(1, 0, 100000);
  show(std::make_shared<Sentence>("Keep %@ words after it", std::vector{InlineSlot::number(a)}), 400);
  auto* token = tokenAt<InlineNumberTokenView>(0);
  // Must be a copy: the rects from before the hold are compared with the view's own list after it
  // has changed.
  const auto before = view->placedWords();
  token->beginHold();
  EXPECT_TRUE(view->isFrozen());
  EXPECT_EQ(view->holder(), token);
  EXPECT_TRUE(token->isLifted());
  // A much longer text: the held token grows, the frozen words stay put.
  a->set(99999, true);
  // A full second gives any animation time to finish, so the words stand still because of the
  // freeze and not because too little time has passed.
  advance(1.0);
  ASSERT_EQ(view->placedWords().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(view->placedWords()[i].rect, before[i].rect);
  token->endHold(true);
  EXPECT_FALSE(view->isFrozen());
  EXPECT_TRUE(view->isReflowing());
  EXPECT_TRUE(token->isLifted());  // the lift drops when the reflow ends
  // The reflow must still be under way here, as both bounds on its progress are strict.
  advance(0.1);
  EXPECT_GT(view->reflowProgress(), 0);
  EXPECT_LT(view->reflowProgress(), 1);
  advance(1.0);
  EXPECT_FALSE(view->isReflowing());
  EXPECT_FALSE(token->isLifted());
  EXPECT_GT(view->placedWords()[1].rect.x(), before[1].rect.x());  // the words moved on
}

// The view has one holder at a time. A second hold ends the first at once, dropping its lift with
// no reflow, and the layout stays frozen for the new holder.
TEST_F(SentenceLayout, SecondHoldEndsTheFirstWithoutAnimation) {
  auto a = count(1), b = count(2);
  show(std::make_shared<Sentence>("%@ and %@", std::vector{InlineSlot::number(a), InlineSlot::number(b)}));
  auto* first = tokenAt<InlineNumberTokenView>(0);
  auto* second = tokenAt<InlineNumberTokenView>(1);
  first->beginHold();
  second->beginHold();
  EXPECT_FALSE(first->holding());
  EXPECT_FALSE(first->isLifted());
  EXPECT_EQ(view->holder(), second);
  EXPECT_TRUE(view->isFrozen());
  EXPECT_FALSE(view->isReflowing());
}

// While a reflow runs, measure gives a height between the old and the new one, rounded to whole
// points so that the view never asks for a fraction of a point.
TEST_F(SentenceLayout, ReflowBlendsHeightInWholePoints) {
  auto a = count(1, 0, 1e12);
  show(std::make_shared<Sentence>("one two three four %@ five six", std::vector{InlineSlot::number(a)}), 200);
  const double low = view->measure(false, 200);
  auto* token = tokenAt<InlineNumberTokenView>(0);
  token->beginHold();
  // Going from one digit to twelve in a 200 point line makes the token much wider, which can push
  // words onto a further line.
  a->set(123456789012, true);
  token->endHold(true);
  advance(0.05);
  const double mid = view->measure(false, 200);
  EXPECT_EQ(mid, std::round(mid));
  // Equality is allowed, so the case also passes when the longer number adds no line.
  EXPECT_GE(mid, low);
  advance(1.0);
  EXPECT_GE(view->measure(false, 200), mid);
  EXPECT_FALSE(view->isReflowing());
}

// A resize can take the frozen layout away in the middle of a hold. Releasing must then still
// clear the holder, drop the lift and bring the chips in line with the list.
TEST_F(SentenceLayout, WidthChangeDuringHoldDropsTheFreezeAndReleaseStillSyncsLists) {
  auto list = lengths({15, 30});
  show(std::make_shared<Sentence>("Offer %@ lengths: %@.",
                                  std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list)}));
  auto* countToken = tokenAt<InlineNumberTokenView>(0);
  countToken->beginHold();
  countToken->step(1);  // three items now, but no chip while frozen
  // The list itself changes at once; just the view's chips wait for the hold to end.
  EXPECT_EQ(list->items().size(), 3u);
  EXPECT_EQ(view->tokens(1).size(), 2u);
  view->resize(300, 200);  // the frozen layout goes at the next pass; the holder stays recorded
  pump();
  EXPECT_FALSE(view->isFrozen());
  EXPECT_EQ(view->holder(), countToken);
  countToken->endHold(true);
  // With the frozen layout gone there is nothing to blend from, so even an animated release starts
  // no reflow.
  EXPECT_FALSE(view->isReflowing());
  EXPECT_EQ(view->holder(), nullptr);
  EXPECT_EQ(view->tokens(1).size(), 3u);  // the chips caught up
  EXPECT_FALSE(countToken->isLifted());
}

// Follows a chip through its life. It enters growing and without keyboard focus, then becomes
// focusable. On removal it moves from the slot's tokens to the leaving ones and is deleted when
// its fade ends.
TEST_F(SentenceLayout, ListChipsEnterAndLeave) {
  auto list = lengths({15, 30});
  show(std::make_shared<Sentence>("Offer %@ lengths: %@.",
                                  std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list)}));
  // Slot 0 is the count and slot 1 the list, so tokens(1) holds one chip for each item.
  auto chips = view->tokens(1);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(qobject_cast<InlineNumberTokenView*>(chips[1])->listLabel, QString("Length 2 of 2"));
  // Read out from the first show, before any value changes.
  EXPECT_EQ(chips[0]->accessibleName(), QString("Length 1 of 2"));
  EXPECT_EQ(chips[1]->accessibleName(), QString("Length 2 of 2"));
  // The count drives the list: setting it to 3 adds an item, and with it a chip.
  list->count()->set(3, true);
  auto grown = view->tokens(1);
  ASSERT_EQ(grown.size(), 3u);
  EXPECT_EQ(grown[0], chips[0]);  // the others keep their views
  EXPECT_LT(grown[2]->appear(), 1);
  EXPECT_EQ(grown[2]->focusPolicy(), Qt::NoFocus);  // not yet there: no keyboard focus
  advance(1.0);
  EXPECT_DOUBLE_EQ(grown[2]->appear(), 1);
  EXPECT_EQ(grown[2]->focusPolicy(), Qt::StrongFocus);
  // QRect::right() is x + width - 1, so the further - 1 yields the true space between two chips, 6
  // points.
  EXPECT_NEAR(grown[2]->geometry().x() - grown[1]->geometry().right() - 1, 6, 1.0);
  // A new item changes the total, so chips that were already there need their labels and
  // accessible names renewed too.
  EXPECT_EQ(qobject_cast<InlineNumberTokenView*>(grown[0])->listLabel, QString("Length 1 of 3"));
  EXPECT_EQ(grown[0]->accessibleName(), QString("Length 1 of 3"));
  EXPECT_EQ(grown[2]->accessibleName(), QString("Length 3 of 3"));

  list->count()->set(2, true);
  ASSERT_EQ(view->leavingTokens().size(), 1u);
  // A QPointer turns null when the view deletes the chip; a plain pointer would dangle after the
  // fade.
  QPointer<InlineTokenView> gone = view->leavingTokens()[0];
  EXPECT_TRUE(gone->isLeaving());
  advance(1.0);
  EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(view->leavingTokens().empty());
}

// Equal items are allowed during a hold and merged after it: {15, 30} becomes {15, 15} while
// scrubbing, then {15}, and the count follows down to 1.
TEST_F(SentenceLayout, ScrubbingAChipOntoAnotherMergesThemWhenTheHoldEnds) {
  auto list = lengths({15, 30});
  std::vector<std::vector<double>> reports;
  list->onChange = [&](const std::vector<double>& v) { reports.push_back(v); };
  show(std::make_shared<Sentence>("Offer %@ lengths: %@.",
                                  std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list)}));
  auto* second = tokenAt<InlineNumberTokenView>(1, 1);
  second->simulateScrub(-6, true);  // 30 down to 15, next to the first 15
  EXPECT_EQ(view->tokens(1).size(), 2u);  // still held: nothing merges yet
  advance(0.31);                          // the hold ends: the list normalises
  EXPECT_EQ(list->values(), std::vector<double>{15});
  EXPECT_DOUBLE_EQ(list->count()->value(), 1);
  advance(1.0);
  EXPECT_EQ(view->tokens(1).size(), 1u);
  EXPECT_TRUE(view->leavingTokens().empty());
  // Just the last report is checked, so reports made during the scrub are allowed.
  EXPECT_EQ(reports.back(), std::vector<double>{15});
}

// Without a visible window, or with reduced motion, nothing animates: chips appear and go in the
// same call, with no time advanced.
TEST_F(SentenceLayout, HiddenWindowOrReduceMotionChangesAtOnce) {
  auto list = lengths({15, 30});
  show(std::make_shared<Sentence>("%@ %@", std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list)}),
       400, false);
  list->count()->set(1, true);
  EXPECT_TRUE(view->leavingTokens().empty());
  EXPECT_EQ(view->tokens(1).size(), 1u);
  list->count()->set(2, true);
  EXPECT_DOUBLE_EQ(view->tokens(1)[1]->appear(), 1);

  // From here the window is visible, so the accessibility setting alone must hold back the motion.
  window->show();
  pump();
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  auto* chip = qobject_cast<InlineNumberTokenView*>(view->tokens(1)[0]);
  chip->beginHold();
  // With no explicit choice passed and motion reduced, the release drops the lift at once, as no
  // reflow will end to do it.
  chip->endHold(std::nullopt);
  EXPECT_FALSE(view->isReflowing());
  EXPECT_FALSE(chip->isLifted());
}

// Covers both ends of a chip's life: a grow cut short must finish in its final state, and a chip
// on its way out must not react to the user.
TEST_F(SentenceLayout, InterruptedAppearLandsAndLeavingTokensIgnoreInput) {
  auto list = lengths({15, 30});
  show(std::make_shared<Sentence>("%@ %@", std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list)}));
  list->count()->set(3, true);
  auto* entering = qobject_cast<InlineNumberTokenView*>(view->tokens(1)[2]);
  advance(0.05);
  // The chip has to be partly grown here, or the interruption below would prove nothing.
  ASSERT_LT(entering->appear(), 1);
  // A wider text mid-grow starts a width run on the shared ticker: the grow still lands.
  entering->number()->set(240, true);
  // Without this landing the chip would stay part grown, faint and out of reach of the keyboard.
  EXPECT_DOUBLE_EQ(entering->appear(), 1);
  EXPECT_DOUBLE_EQ(entering->alphaValue(), 1);
  EXPECT_TRUE(entering->canBecomeKeyView());

  list->count()->set(2, true);
  ASSERT_EQ(view->leavingTokens().size(), 1u);
  QPointer<InlineNumberTokenView> leaving = qobject_cast<InlineNumberTokenView*>(view->leavingTokens()[0]);
  EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(leaving->canBecomeKeyView());
  const double before = leaving->number()->value();
  // These calls go straight to the token, past the mouse attribute checked above, so the token
  // itself has to refuse the press and the drag.
  leaving->pressAt({0, 0}, {});
  leaving->dragTo({40, 0}, {});
  EXPECT_FALSE(leaving->holding());
  EXPECT_DOUBLE_EQ(leaving->number()->value(), before);
  advance(1.0);
  EXPECT_TRUE(leaving.isNull());  // the fade ran to its end and took the chip away
}

// A pick list yields tokens for its pickers, the closing "Add" one included, while literal parts
// and plain values become words.
TEST_F(SentenceLayout, PickListTokensFollowTheEntries) {
  auto add = std::make_shared<InlinePicker>(std::nullopt, "an app", "Add");
  auto first = std::make_shared<InlinePicker>("Mail", "app", "App 1");
  auto weird = std::make_shared<InlineValue>("odd");
  auto picks = InlinePickList::make({std::make_shared<InlinePickList::Item>(first),
                                     std::make_shared<InlinePickList::Item>(std::vector<InlinePickList::Item::Part>{
                                         std::string("the "), weird})},
                                    add, {", ", " or ", std::nullopt}, true, "Apps");
  show(std::make_shared<Sentence>("While %@ runs", std::vector{InlineSlot::picks(picks)}));
  auto tokens = view->tokens(0);
  ASSERT_EQ(tokens.size(), 2u);  // the plain value has no token; its words still show
  EXPECT_NE(std::find(words().begin(), words().end(), QString("the")), words().end());
  auto second = std::make_shared<InlinePicker>("Music", "app", "App 2");
  // Replaces both entries by one. After the fades there are again two tokens, the new entry's and
  // the "Add" one, and the first must belong to the new picker.
  picks->setItems({std::make_shared<InlinePickList::Item>(second)}, std::nullopt, true);
  advance(1.0);
  tokens = view->tokens(0);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(qobject_cast<InlinePickerTokenView*>(tokens[0])->picker(), second);
  EXPECT_TRUE(view->leavingTokens().empty());
}

// The sentence reads out as one group whose label has the current values filled in, and each value
// change renews the label and announces it.
TEST_F(SentenceLayout, AccessibilityFollowsValues) {
  auto n = count(2);
  show(std::make_shared<Sentence>("Keep %@ lengths", std::vector{InlineSlot::number(n)}));
  EXPECT_EQ(view->ax().role, QuillAX::Role::group);
  EXPECT_EQ(view->ax().label, QString("Keep 2 lengths"));
  // Begins before the change, so that the notification it causes is among those looked at below.
  QuillAX::Recording recording;
  n->set(3, true);
  EXPECT_EQ(view->ax().label, QString("Keep 3 lengths"));
  EXPECT_EQ(view->accessibleName(), QString("Keep 3 lengths"));
  EXPECT_EQ(view->accessibilityChildren().size(), 1u);
  bool title = false;
  for (const auto& p : QuillAX::posted())
    if (p.notification == QuillAX::Notification::titleChanged && p.object == view) title = true;
  EXPECT_TRUE(title);
  // The switch is passed on to the tokens, not just kept by the view.
  view->setAnimatesOffscreen(true);
  EXPECT_TRUE(view->allTokens()[0]->animatesOffscreen);
}

}  // namespace
