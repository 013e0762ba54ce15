// Choice and picker tokens, the coach bubble and its hosting by the sentence view.

#include "QuillmoorDesign/Inline/Views/tests/SentenceFixture.h"
#include "QuillmoorDesign/Controls/QuillMenu.h"
#include "Platform/tests/TempHome.h"

#include <QKeyEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {

using Sentence = InlineSentence;
using Gesture = InlineCoachView::Gesture;

class ChoiceTokens : public SentenceFixture {};

// A press only arms the token; the release decides. Letting go at x = -10 is outside the token, so
// the index stays 0 and onChange is not called.
TEST_F(ChoiceTokens, ClickFlipsOnReleaseInsideOnly) {
  auto c = choice(0);
  std::vector<int> reports;
  c->onChange = [&](int i) { reports.push_back(i); };
  show(std::make_shared<Sentence>("Sound %@", std::vector{InlineSlot::choice(c)}));
  auto* t = tokenAt<InlineChoiceTokenView>(0);
  t->pressAt({3, 3}, {});
  EXPECT_TRUE(t->isActive());
  t->releaseAt({-10, 3});  // released outside: cancelled
  EXPECT_FALSE(t->isActive());
  EXPECT_EQ(c->index(), 0);
  t->pressAt({3, 3}, {});
  t->releaseAt({3, 3});
  EXPECT_EQ(c->index(), 1);
  // The roll follows the index: 0 to 1 gives 1, and the way back below gives -1.
  EXPECT_EQ(t->rollDirection(), 1);
  EXPECT_TRUE(t->holding());
  // The hold after a click is over within 0.31 s. The one after a key lasts longer: it still
  // stands at 0.5 s and is gone at 0.8 s.
  advance(0.31);
  EXPECT_FALSE(t->holding());
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, {}, " ");
  QCoreApplication::sendEvent(t, &space);
  EXPECT_EQ(c->index(), 0);
  EXPECT_EQ(t->rollDirection(), -1);
  advance(0.5);
  EXPECT_TRUE(t->holding());
  advance(0.3);
  EXPECT_FALSE(t->holding());
  EXPECT_TRUE(t->accessibilityPerformIncrement());
  EXPECT_TRUE(t->accessibilityPerformDecrement());
  // One report for each real change, in order: the click, Space, the increment and the decrement.
  // The cancelled press left none.
  EXPECT_EQ(reports, (std::vector<int>{1, 0, 1, 0}));
}

// A held key flips the choice once per physical press: repeats Qt flags and
// the X server's release-and-press pairs with one time stamp flip nothing.
TEST_F(ChoiceTokens, AHeldKeyFlipsOnce) {
  auto c = choice(0);
  int flips = 0;
  c->onChange = [&](int) { ++flips; };
  show(std::make_shared<Sentence>("Sound %@", std::vector{InlineSlot::choice(c)}));
  auto* t = tokenAt<InlineChoiceTokenView>(0);
  // The events carry their own time stamps in milliseconds, since the token has to tell a repeat
  // pair from a real release and press by them. The virtual clock is moved separately, in step
  // with the stamps.
  const auto key = [&](QEvent::Type type, quint64 stamp, bool flagged) {
    QKeyEvent e(type, Qt::Key_Space, {}, " ", flagged);
    e.setTimestamp(stamp);
    QCoreApplication::sendEvent(t, &e);
  };
  // Held for a second and a half, past the token's own settle.
  key(QEvent::KeyPress, 100, false);
  advance(0.6);
  // Eighteen flagged repeats, 50 ms apart. With the 0.6 s before them they hold the key for 1.5 s,
  // so the token's hold could run out while the key is still down.
  for (quint64 at = 700; at < 1600; at += 50) {
    key(QEvent::KeyPress, at, true);
    advance(0.05);
  }
  key(QEvent::KeyRelease, 1650, false);
  EXPECT_EQ(flips, 1);
  advance(1);
  // This press follows a real release at 1650, so it is a new one and makes the second flip.
  key(QEvent::KeyPress, 3000, false);
  advance(0.6);
  // The repeats here are not flagged: each is a release and a press sharing one stamp, such as
  // 3600 and 3600. Taken at face value, the 18 pairs would add 18 flips.
  for (quint64 at = 3600; at < 4500; at += 50) {
    key(QEvent::KeyRelease, at, false);
    key(QEvent::KeyPress, at, false);
    advance(0.05);
  }
  key(QEvent::KeyRelease, 4600, false);
  EXPECT_EQ(flips, 2);
}

TEST_F(ChoiceTokens, TheSettleWaitsWhileAMenuIsOpen) {
  auto c = choice(0);
  show(std::make_shared<Sentence>("%@", std::vector{InlineSlot::choice(c)}));
  auto* t = tokenAt<InlineChoiceTokenView>(0);
  // Asks for a hold of 0.3 s, which would be long over after the 1.0 s below if no popup were
  // open.
  t->flip(0.3);
  QMenu menu;
  menu.addAction("Other");
  menu.popup(QPoint(10, 10));
  pump();
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  advance(1.0);
  EXPECT_TRUE(t->holding());
  menu.close();
  pump();
  // The hold does not start afresh when the menu closes: 0.1 s is enough to end it, less than the
  // 0.3 s first asked for.
  advance(0.1);
  EXPECT_FALSE(t->holding());
}

TEST_F(ChoiceTokens, LitSquareSlidesWithTheRoll) {
  auto c = choice(0);
  show(std::make_shared<Sentence>("%@", std::vector{InlineSlot::choice(c)}));
  auto* t = tokenAt<InlineChoiceTokenView>(0);
  EXPECT_DOUBLE_EQ(t->litSquareY(), std::round(t->height() / 2.0 - 4));
  t->flip();
  pump();  // lifted: the frame grows by 2 points on every side
  // The position has to be worked out again, because the lift makes the frame 4 points taller. A
  // token 20 high has its square at 10 - 4 = 6; lifted to 24 it is at 12 - 4 = 8, and the roll
  // then ends at 14.
  const double top = std::round(t->height() / 2.0 - 4);
  EXPECT_DOUBLE_EQ(t->litSquareY(), top);  // the roll has just begun
  advance(0.08);
  EXPECT_GT(t->litSquareY(), top);
  advance(0.2);
  EXPECT_DOUBLE_EQ(t->litSquareY(), top + 6);
}

// A removal can be reached by the context menu, by Backspace and by an accessibility action. A
// token without one offers neither the menu nor the action.
TEST_F(ChoiceTokens, RemovalMenuAndKeys) {
  auto p = std::make_shared<InlinePicker>("Mail", "app", "App");
  int removed = 0;
  p->setRemoval(InlineRemoval{"Remove", [&] { ++removed; }});
  auto plain = choice(0);
  show(std::make_shared<Sentence>("%@ %@", std::vector{InlineSlot::picker(p), InlineSlot::choice(plain)}));
  auto* picker = tokenAt<InlinePickerTokenView>(0);
  auto* flip = tokenAt<InlineChoiceTokenView>(1);
  auto menu = picker->contextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QString("Remove"));
  // Triggering the action runs the removal without putting the menu on screen; Backspace then runs
  // it directly, with no menu in between, which takes the count from 1 to 2.
  menu->actions()[0]->trigger();
  EXPECT_EQ(removed, 1);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, {});
  QCoreApplication::sendEvent(picker, &del);
  EXPECT_EQ(removed, 2);
  ASSERT_EQ(picker->accessibilityCustomActions().size(), 1u);
  EXPECT_EQ(flip->contextMenu(), nullptr);
  EXPECT_TRUE(flip->accessibilityCustomActions().empty());
  // Without a removal a Control-click flips on release.
  flip->pressAt({2, 2}, Qt::ControlModifier);
  flip->releaseAt({2, 2});
  EXPECT_EQ(plain->index(), 1);
}

// Focus that Tab brought shows on a picker token, an empty (outlined) one too;
// focus by a click does not.
TEST_F(ChoiceTokens, TabFocusShowsOnEveryPicker) {
  for (const std::optional<std::string>& title : {std::optional<std::string>(), std::optional<std::string>("Home")}) {
    SCOPED_TRACE(title.value_or("empty"));
    auto p = std::make_shared<InlinePicker>(title, "a network", "Network");
    show(std::make_shared<Sentence>("On %@", std::vector{InlineSlot::picker(p)}));
    auto* t = tokenAt<InlinePickerTokenView>(0);
    EXPECT_EQ(t->isOutlined(), !title.has_value());
    // The unfocused picture is the yardstick for both comparisons, so nothing but the focus may
    // change the look of the token between the grabs.
    const QImage plain = t->grab().toImage();
    // Focus events are sent by hand, which fixes their reason and does not depend on the offscreen
    // window being active.
    QFocusEvent click(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(t, &click);
    EXPECT_EQ(t->grab().toImage(), plain) << "a click's focus is not drawn";
    // The token has to lose the focus first, so that Tab's event starts from the same unfocused
    // state as the click's did.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(t, &out);
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(t, &tab);
    EXPECT_NE(t->grab().toImage(), plain) << "Tab's focus shows nothing";
  }
}

// A held key opens a picker's menu once and its repeats choose nothing in
// the menu: the key has to come up and go down again inside it.
TEST_F(ChoiceTokens, AHeldKeyOpensAPickersMenuAndChoosesNothingInIt) {
  struct Case {
    const char* name;
    int key;
    QString text;
  };
  const Case cases[] = {{"Return", Qt::Key_Return, "\r"}, {"Enter", Qt::Key_Enter, "\r"}, {"Space", Qt::Key_Space, " "}};
  for (const auto& c : cases) {
    QuillMenu menu;
    int chosen = 0, opened = 0;
    QAction* first = menu.addAction("Tide", [&] { ++chosen; });
    menu.addAction("Shell", [&] { ++chosen; });
    auto p = std::make_shared<InlinePicker>("Tide", "a sound", "Sound");
    // popup returns at once, unlike exec, so the test can go on and send keys to the open menu.
    // The completion is left uncalled, as no title is being chosen here.
    p->choose = [&](QWidget* at, InlinePicker::Completion) {
      ++opened;
      menu.popup(at->mapToGlobal(QPoint(0, at->height() + 4)));
      // With an active item a key has something to choose. Without one, the check that the repeats
      // choose nothing would pass for the wrong reason.
      menu.setActiveAction(first);
    };
    show(std::make_shared<Sentence>("Play %@", std::vector{InlineSlot::picker(p)}));
    auto* t = tokenAt<InlinePickerTokenView>(0);
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
    QCoreApplication::sendEvent(t, &press);
    pump();
    // The repeats go straight to the menu, where an open popup would receive them.
    for (int i = 0; i < 20; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, c.text, true);
      QCoreApplication::sendEvent(&menu, &repeat);
    }
    EXPECT_EQ(opened, 1) << c.name;
    EXPECT_EQ(chosen, 0) << c.name;
    EXPECT_TRUE(menu.isVisible()) << c.name;
    // Whether Space activates a menu item depends on the style, so the fresh press is tried with
    // Space only where the style says so. Return and Enter are tried in every case.
    if (c.key != Qt::Key_Space || menu.style()->styleHint(QStyle::SH_Menu_SpaceActivatesItem, nullptr, &menu)) {
      QKeyEvent again(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
      QCoreApplication::sendEvent(&menu, &again);
      EXPECT_EQ(chosen, 1) << c.name << ": a new press inside the menu chooses";
    }
    // Closes the menu also when no fresh press was sent, so the next key starts without an open
    // popup.
    menu.hide();
  }
}

TEST_F(ChoiceTokens, PickerStaysPressedUntilTheOwnerAnswers) {
  auto p = std::make_shared<InlinePicker>(std::nullopt, "a network", "Network");
  // Holds the completion back, so the test plays the owner and picks the moment of the answer.
  InlinePicker::Completion answer;
  QWidget* anchor = nullptr;
  p->choose = [&](QWidget* at, InlinePicker::Completion done) {
    anchor = at;
    answer = std::move(done);
  };
  show(std::make_shared<Sentence>("On %@", std::vector{InlineSlot::picker(p)}));
  auto* t = tokenAt<InlinePickerTokenView>(0);
  EXPECT_TRUE(t->isOutlined());
  const double emptyWidth = t->displayWidth();
  // A picker calls choose on the press itself, not on the release as a choice token flips. The
  // anchor it passes is the token, so a menu can be placed against it.
  t->pressAt({2, 2}, {});
  EXPECT_EQ(anchor, t);
  EXPECT_TRUE(t->isActive());
  EXPECT_FALSE(t->isOutlined());
  // No timer ends the pressed look; it lasts until the completion is called, here after five
  // seconds.
  advance(5);
  EXPECT_TRUE(t->isActive());
  // The answer becomes the title, so the outline of the empty picker does not come back. The width
  // is checked a second later, once the token has had time to grow.
  answer("Home Network With A Long Name");
  EXPECT_FALSE(t->isActive());
  EXPECT_FALSE(t->isOutlined());
  advance(1);
  EXPECT_GT(t->displayWidth(), emptyWidth);
  EXPECT_EQ(t->ax().role, QuillAX::Role::popUpButton);

  p->choose = nullptr;
  t->open();
  EXPECT_FALSE(t->isActive());  // nothing to open: not left pressed
}

class CoachTip : public SentenceFixture {
 protected:
  // Builds the view without a parent first, so the texts and the store are in place before the
  // view enters a window and decides whether to schedule the tip. The show helper of the base
  // fixture would set them too late for that.
  InlineSentenceView* coachSentence(std::vector<InlineSlot> slotList, const std::string& text, bool withDefaults = true,
                                    bool visible = true) {
    window = std::make_unique<QWidget>();
    window->resize(460, 400);
    view = new InlineSentenceView(std::make_shared<Sentence>(text, std::move(slotList)));
    view->coachText = QString("Drag or scroll a value to change it.");
    view->coachFlipText = QString("Click a boxed word to switch it.");
    if (withDefaults) view->coachDefaults = defaults;
    view->setParent(window.get());
    view->setGeometry(20, 20, 400, 60);
    if (visible) window->show();
    pump();
    return view;
  }

  // Members are built in order of declaration, so the temporary home has to stand above the
  // preferences opened within it. They are also released before it goes.
  TempHome home;
  std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor");
};

TEST_F(CoachTip, ShownOnceAfterTheDelayAndMarkedSeen) {
  coachSentence({InlineSlot::number(minutes(30)), InlineSlot::choice(choice())}, "Wait %@ then %@");
  EXPECT_TRUE(view->pendingCoach());
  EXPECT_EQ(view->coach(), nullptr);
  QuillAX::Recording recording;
  advance(0.6);
  ASSERT_NE(view->coach(), nullptr);
  // The store is marked as soon as the tip appears, not when it is dismissed.
  EXPECT_FALSE(InlineCoach::shouldShow(*defaults));
  // The bubble is a child of the window, not of the sentence view, so the view's 60-point height
  // does not clip it.
  EXPECT_EQ(view->coach()->parentWidget(), window.get());
  EXPECT_TRUE(view->coach()->demoRunning());
  bool announced = false;
  for (const auto& p : QuillAX::posted())
    if (p.notification == QuillAX::Notification::announcementRequested && p.priority == 50 &&
        p.announcement.startsWith("Tip Drag or scroll"))
      announced = true;
  EXPECT_TRUE(announced);
  EXPECT_EQ(view->coach()->ax().label,
            QString("Tip Drag or scroll a value to change it. Click a boxed word to switch it."));
  // It points at the first number token, below it.
  auto* anchor = tokenAt<InlineNumberTokenView>(0);
  const QRect a(anchor->mapTo(window.get(), QPoint(0, 0)), anchor->size());
  EXPECT_TRUE(view->coach()->pointsUp);
  EXPECT_NEAR(view->coach()->geometry().x() + view->coach()->notchX, a.center().x(), 1.5);
  // QRect::bottom() is top + height - 1, hence the + 1. The bubble's own 14-point margin overlaps
  // the token, leaving a gap of 3: a token at y 30, 20 high, has bottom 49 and puts the bubble at
  // 39.
  EXPECT_EQ(view->coach()->geometry().y(), a.bottom() + 1 + 3 - 14);

  // 12 s later it leaves by itself.
  advance(12.0);
  // Leaving is animated, so the bubble is gone a little after the 12 s are up.
  advance(0.2);
  EXPECT_EQ(view->coach(), nullptr);
  // A second sentence on the same store never shows it again.
  coachSentence({InlineSlot::number(minutes(30))}, "Wait %@");
  EXPECT_FALSE(view->pendingCoach());
  advance(1.0);
  EXPECT_EQ(view->coach(), nullptr);
}

TEST_F(CoachTip, LinesFollowTheTokensAndTheTexts) {
  coachSentence({InlineSlot::choice(choice())}, "Sound %@", false);
  EXPECT_FALSE(view->pendingCoach());  // no store: never scheduled
  view->showCoach(false);
  ASSERT_NE(view->coach(), nullptr);  // asked directly it shows, without marking anything
  EXPECT_EQ(view->coach()->ax().label, QString("Tip Click a boxed word to switch it."));
  EXPECT_TRUE(InlineCoach::shouldShow(*defaults));
  view->dismissCoach();
  advance(0.2);
  EXPECT_EQ(view->coach(), nullptr);

  coachSentence({InlineSlot::number(minutes(30))}, "Wait %@");
  // The click text is still set, but this sentence has no choice token. With the drag text gone
  // too, no line is left and no bubble is made.
  view->coachText.reset();
  view->showCoach(false);
  EXPECT_EQ(view->coach(), nullptr);
}

TEST_F(CoachTip, AnyClickOrKeyDismissesAndPassesTheEventOn) {
  coachSentence({InlineSlot::number(minutes(30))}, "Wait %@");
  advance(0.6);
  ASSERT_NE(view->coach(), nullptr);
  // The key goes to a field outside the sentence view, so the tip has to notice events that the
  // view itself does not receive.
  auto* other = new QLineEdit(window.get());
  other->setGeometry(0, 300, 100, 20);
  other->show();
  other->setFocus();
  pump();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, "a");
  QApplication::sendEvent(other, &press);
  // Straight after the key the bubble may be gone or still fading; both count as dismissed. The
  // typed letter shows that the event was not swallowed.
  EXPECT_TRUE(view->coach() == nullptr || view->coach()->isLeaving());
  EXPECT_EQ(other->text(), QString("a"));
  advance(0.2);
  EXPECT_EQ(view->coach(), nullptr);
}

TEST_F(CoachTip, LeavingTheWindowDuringTheWaitShowsNothing) {
  coachSentence({InlineSlot::number(minutes(30))}, "Wait %@");
  EXPECT_TRUE(view->pendingCoach());
  // Hides the window inside the 0.6 s wait. The store stays unmarked, so the tip can still be
  // shown another time.
  window->hide();
  advance(0.7);
  EXPECT_EQ(view->coach(), nullptr);
  EXPECT_TRUE(InlineCoach::shouldShow(*defaults));  // nothing shown, nothing marked
}

TEST_F(CoachTip, GoesAboveNearTheBottomAndHidesWhenScrolledAway) {
  window = std::make_unique<QWidget>();
  window->resize(460, 300);
  auto* area = new QScrollArea(window.get());
  area->setGeometry(0, 0, 460, 300);
  auto* page = new QWidget;
  page->resize(440, 900);
  view = new InlineSentenceView(
      std::make_shared<Sentence>("Wait %@", std::vector{InlineSlot::number(minutes(30))}), page);
  view->coachText = QString("Drag it.");
  // The sentence covers y 250 to 280 of a viewport 300 high. That leaves 20 points below it, too
  // few for a bubble whose body alone is 60 high, and 250 above.
  view->setGeometry(10, 250, 400, 30);
  area->setWidget(page);
  window->show();
  pump();
  view->showCoach(false);
  ASSERT_NE(view->coach(), nullptr);
  EXPECT_FALSE(view->coach()->pointsUp);  // no room below, room above
  EXPECT_TRUE(view->coach()->isVisible());
  // Scrolling by 400 puts the sentence at y -150, out of the viewport. The bubble is hidden, not
  // dismissed: scrolling back shows it again.
  area->verticalScrollBar()->setValue(400);
  pump();
  EXPECT_FALSE(view->coach()->isVisible());
  area->verticalScrollBar()->setValue(0);
  pump();
  EXPECT_TRUE(view->coach()->isVisible());
}

TEST(CoachView, GeometryFollowsTitleAndLines) {
  QtAppFirst app;
  QWidget host;
  host.resize(400, 300);
  // The host deletes the bubble as its child, so it is made with new and the reference is only
  // used for reading.
  auto* owned = new InlineCoachView("Tip", {{Gesture::scrub, "Drag it."}}, "Dismiss", &host);
  InlineCoachView& tip = *owned;
  const QSizeF title = tip.titleSize();
  const QSizeF bubble = tip.bubbleSize();
  const double header = 14 + 6 + std::ceil(title.width()) + 16 + 10;
  EXPECT_GE(bubble.width(), header + 24);
  // The view adds 14 points on each side of the bubble, and 8 more in height for the notch: 14 +
  // 14 = 28 across and 28 + 8 = 36 down.
  EXPECT_EQ(tip.fittingSize(), bubble + QSizeF(28, 36));
  EXPECT_EQ(QSizeF(tip.size()), tip.fittingSize());
  EXPECT_DOUBLE_EQ(bubble.height(), std::ceil(16 + 44.0));  // one 16-point line
  // The notch does not follow notchX blindly: 0 is held at 30 and 41 lands on 42.
  tip.notchX = 0;
  EXPECT_DOUBLE_EQ(tip.notchTip().x(), 30);
  tip.notchX = 41;
  EXPECT_DOUBLE_EQ(tip.notchTip().x(), 42);
  tip.pointsUp = false;
  EXPECT_DOUBLE_EQ(tip.bodyRect().y(), 14);
  EXPECT_DOUBLE_EQ(tip.notchTip().y(), tip.bodyRect().bottom() + 8);

  tip.move(50, 50);
  tip.pointsUp = true;
  // hitTest takes points in the parent's coordinates. With the view at (50, 50), the point (52,
  // 52) lies 2 points in, within the 14-point margin, while (70, 80) lies on the bubble.
  EXPECT_FALSE(tip.hitTest(QPointF(52, 52)));  // the shadow margin falls through
  EXPECT_TRUE(tip.hitTest(QPointF(50 + 20, 50 + 30)));
}

TEST(CoachView, RevealAndLeaveOnTheClock) {
  QtAppFirst app;
  VirtualTimers clock;
  InlineCoachView tip("Tip", {{Gesture::flip, "Click it."}}, "Dismiss");
  tip.appear(true);
  EXPECT_DOUBLE_EQ(tip.reveal(), 0);
  clock.advance(0.09);
  // The reveal runs ahead of time: past half at 0.09 s, and complete by 0.29 s.
  EXPECT_GT(tip.reveal(), 0.5);
  EXPECT_LT(tip.reveal(), 1);
  clock.advance(0.2);
  EXPECT_DOUBLE_EQ(tip.reveal(), 1);
  clock.advance(0.85);
  EXPECT_EQ(tip.flipLit(), 1);
  bool done = false;
  // The demo stops at once, but the callback comes only when the fade has ended, so an owner can
  // remove the bubble there.
  tip.leave(true, [&] { done = true; });
  EXPECT_FALSE(tip.demoRunning());
  clock.advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_DOUBLE_EQ(tip.alphaValue(), 0);

  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  InlineCoachView still("Tip", {{Gesture::scrub, "Drag it."}}, "Dismiss");
  still.appear(true);
  EXPECT_FALSE(still.demoRunning());
  EXPECT_DOUBLE_EQ(still.spread(), 0);
  // The override is shared by the whole process and this test has no fixture to clear it. Left
  // set, it would switch off motion in the tests that follow.
  QuillAccessibility::shared().setOverride(std::nullopt);
}

}  // namespace
