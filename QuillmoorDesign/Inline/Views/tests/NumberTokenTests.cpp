// The number token: drag, scroll, keys and typed entry, on the virtual clock.

#include "QuillmoorDesign/Inline/Views/tests/SentenceFixture.h"
#include "QuillmoorDesign/tests/BundleFonts.h"
#include "QuillmoorTokens/Color.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Sentence = InlineSentence;

class NumberToken : public SentenceFixture {
 protected:
  void SetUp() override {
    // The recorder is a global hook that captures this fixture, so it must be cleared before the
    // fixture is gone; otherwise the next haptic would write into a dead vector.
    QuillHaptics::record = [this](QuillHaptics::Pattern p) { haptics.push_back(p); };
  }
  void TearDown() override {
    QuillHaptics::record = nullptr;
    SentenceFixture::TearDown();
  }

  // The callback is set before the token exists, so no change goes unrecorded. The reports are
  // cleared here but the haptics are not: a test that calls this in a loop has to compare shakes
  // with an earlier count.
  InlineNumberTokenView* make(std::shared_ptr<InlineNumber> n) {
    number = n;
    reports.clear();
    n->onChange = [this](double v) { reports.push_back(v); };
    show(std::make_shared<Sentence>("Wait %@ then sleep", std::vector{InlineSlot::number(n)}));
    return tokenAt<InlineNumberTokenView>(0);
  }

  static void key(QWidget* target, int code, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, mods, text);
    QCoreApplication::sendEvent(target, &press);
  }

  // A refused step plays the generic pattern and an accepted one levelChange, so counting the
  // first counts the shakes.
  int shakes() const { return static_cast<int>(std::count(haptics.begin(), haptics.end(), QuillHaptics::Pattern::generic)); }

  std::shared_ptr<InlineNumber> number;
  std::vector<double> reports;
  std::vector<QuillHaptics::Pattern> haptics;
};

// The value is worked out from the whole distance to the press point, not from one move to the
// next. A step takes 6 points, or 18 with Option, and the drag starts at 3 points.
TEST_F(NumberToken, DragStepsFromThePressPoint) {
  auto* t = make(minutes(30));
  t->pressAt({100, 10}, {});
  t->dragTo({102.9, 10}, {});
  EXPECT_FALSE(t->holding());
  t->dragTo({103, 10}, {});
  EXPECT_TRUE(t->holding());
  EXPECT_TRUE(t->isLifted());
  EXPECT_DOUBLE_EQ(number->value(), 30);
  t->dragTo({106, 40}, {});  // vertical motion is ignored
  EXPECT_DOUBLE_EQ(number->value(), 45);
  EXPECT_EQ(haptics.back(), QuillHaptics::Pattern::levelChange);
  t->dragTo({112, 10}, Qt::AltModifier);  // 12 points with Option: still no step of 18
  EXPECT_DOUBLE_EQ(number->value(), 30);
  // 18 points with Option make one step, 30 to 45. The move before had 12, which is no step, so it
  // went back to the start value.
  t->dragTo({118, 10}, Qt::AltModifier);
  EXPECT_DOUBLE_EQ(number->value(), 45);
  t->dragTo({100, 10}, {});
  EXPECT_DOUBLE_EQ(number->value(), 30);  // back at the start, back at the start value
  t->releaseAt({100, 10});
  EXPECT_TRUE(t->holding());
  advance(0.29);
  EXPECT_TRUE(t->holding());
  advance(0.02);
  EXPECT_FALSE(t->holding());
  // The moves at 102.9 and 103 and the release changed nothing, so they reported nothing.
  EXPECT_EQ(reports, (std::vector<double>{45, 30, 45, 30}));
}

TEST_F(NumberToken, ShakesOncePerLimit) {
  auto* t = make(minutes(30));
  t->pressAt({100, 0}, {});
  // Twelve points are two steps of 15, which from 30 would reach 0; the range ends at 15. The
  // value still changed, so this is no refusal.
  t->dragTo({88, 0}, {});  // down to 15
  EXPECT_DOUBLE_EQ(number->value(), 15);
  EXPECT_EQ(shakes(), 0);
  // A third step asks for more while the value is already at the limit. That is the refusal that
  // shakes, and lastDirection then reads -2.
  t->dragTo({82, 0}, {});
  EXPECT_EQ(shakes(), 1);
  EXPECT_EQ(t->lastDirection(), -2);
  advance(0.05);
  EXPECT_LT(t->bumpOffset(), 0);  // swinging towards the refused side
  t->dragTo({70, 0}, {});
  t->dragTo({85, 0}, {});  // still at the limit
  EXPECT_EQ(shakes(), 1);
  // Back at 30 the token is off its limit, which allows a new shake. The next refusal, 20 points
  // to the left, gives the second one.
  t->dragTo({100, 0}, {});  // left the limit
  t->dragTo({88, 0}, {});   // back at it: a change, not a refusal
  EXPECT_EQ(shakes(), 1);
  t->dragTo({80, 0}, {});
  EXPECT_EQ(shakes(), 2);
  advance(0.3);
  EXPECT_DOUBLE_EQ(t->bumpOffset(), 0);
}

TEST_F(NumberToken, AStepDuringAShakeLeavesTheTokenInPlace) {
  auto* t = make(minutes(15));
  t->step(-1);  // refused: the shake starts
  advance(0.05);
  ASSERT_NE(t->bumpOffset(), 0);
  t->step(1);  // the nudge takes over the shared ticker
  // The offset has to drop to zero at the takeover, since the shake no longer runs to bring it
  // back and the token would stay beside its place.
  EXPECT_DOUBLE_EQ(t->bumpOffset(), 0);
  advance(0.3);
  EXPECT_DOUBLE_EQ(t->bumpOffset(), 0);
}

TEST_F(NumberToken, HeldWidthDoesNotShrinkUntilTheHoldEnds) {
  auto* t = make(count(10000, 0, 100000));
  const double wide = t->displayWidth();
  t->beginHold();
  // The text shrinks from five digits to one while held. Even a full second later the width
  // stands, so the token does not shrink under the pointer.
  number->set(1, true);
  advance(1.0);
  EXPECT_DOUBLE_EQ(t->displayWidth(), wide);
  t->endHold(true);
  // No time passes between the end of the hold and this check: the token takes its natural width
  // at once, and the movement is left to the words after it.
  EXPECT_DOUBLE_EQ(t->displayWidth(), t->naturalWidth());
  EXPECT_LT(t->displayWidth(), wide);
  EXPECT_TRUE(view->isReflowing());  // the sentence glides the words after it back
}

TEST_F(NumberToken, FirstStepLeavesAState) {
  auto n = minutes(60);
  n->setState("never");
  auto* t = make(n);
  EXPECT_EQ(t->text(), QString("never"));
  // Six points are one step, and it is spent on leaving the state, so 60 stays. At 12 points the
  // second step counts, and upwards from 60 the scale moves by 30, giving 90.
  t->pressAt({0, 0}, {});
  t->dragTo({6, 0}, {});
  EXPECT_FALSE(n->state());
  EXPECT_DOUBLE_EQ(n->value(), 60);
  t->dragTo({12, 0}, {});
  EXPECT_DOUBLE_EQ(n->value(), 90);
}

TEST_F(NumberToken, ScrollStepsAndLeavesPagesTheirScrolling) {
  auto* t = make(minutes(30));
  using P = InlineNumberTokenView::ScrollPhase;
  EXPECT_TRUE(t->scroll({.deltaY = 0, .precise = true, .phase = P::began}));
  EXPECT_TRUE(t->isActive());
  // A precise scroll takes 10 points a step: 25 makes two, 30 to 45 to 60, and keeps 5.
  t->scroll({.deltaY = 25, .precise = true, .phase = P::changed});
  EXPECT_DOUBLE_EQ(number->value(), 60);  // two steps, five points kept
  // 5 - 12 = -7 is short of a step. The next -3 makes it -10, which is one step down, 60 to 45.
  t->scroll({.deltaY = -12, .precise = true, .phase = P::changed});
  EXPECT_DOUBLE_EQ(number->value(), 60);  // the reversal eats the kept points first
  t->scroll({.deltaY = -3, .precise = true, .phase = P::changed});
  EXPECT_DOUBLE_EQ(number->value(), 45);
  t->scroll({.precise = true, .phase = P::ended});
  EXPECT_FALSE(t->isActive());
  // The momentum is accepted although it changes nothing; if it were refused, it would go on to
  // scroll the page around the sentence.
  EXPECT_TRUE(t->scroll({.deltaY = 30, .precise = true, .momentum = P::changed}));  // the gesture's own momentum
  EXPECT_DOUBLE_EQ(number->value(), 45);  // never steps
  t->scroll({.precise = true, .momentum = P::ended});

  // A wheel click is one step whatever its size; the hold settles 0.7 s after the last.
  advance(1.0);
  t->scroll({.deltaY = 7});
  EXPECT_DOUBLE_EQ(number->value(), 60);
  advance(0.5);
  t->scroll({.deltaY = -1});
  EXPECT_DOUBLE_EQ(number->value(), 45);
  // Now 0.6 s after the second click but 1.1 s after the first: each click starts the 0.7 s wait
  // again.
  advance(0.6);
  EXPECT_TRUE(t->holding());
  advance(0.2);
  EXPECT_FALSE(t->holding());
}

TEST_F(NumberToken, VerticalSwipeInAScrollingPageScrollsThePage) {
  auto n = minutes(30);
  window = std::make_unique<QWidget>();
  window->resize(300, 100);
  auto* area = new QScrollArea(window.get());
  area->setGeometry(0, 0, 300, 100);
  auto* page = new QWidget;
  // The page is taller than its 100-point viewport, so there is something to scroll and the token
  // has to share the gesture.
  page->resize(280, 600);
  view = new InlineSentenceView(std::make_shared<Sentence>("Wait %@", std::vector{InlineSlot::number(n)}), page);
  view->setGeometry(0, 0, 280, 30);
  area->setWidget(page);
  window->show();
  pump();
  auto* t = tokenAt<InlineNumberTokenView>(0);
  using P = InlineNumberTokenView::ScrollPhase;
  // Returning false leaves the swipe to the page. The decision taken at the start holds for the
  // whole gesture, so the 30 points that follow do not step either.
  EXPECT_FALSE(t->scroll({.deltaY = 30, .precise = true, .phase = P::began}));
  t->scroll({.deltaY = 30, .precise = true, .phase = P::changed});
  EXPECT_DOUBLE_EQ(n->value(), 30);
  t->scroll({.precise = true, .phase = P::ended});
  // A mostly horizontal swipe always changes the value.
  EXPECT_TRUE(t->scroll({.deltaX = -20, .deltaY = 2, .precise = true, .phase = P::began}));
  // The opening event counts with its own distance: 20 points to the negative side are two steps
  // up, 30 to 45 to 60.
  EXPECT_DOUBLE_EQ(n->value(), 60);
}

TEST_F(NumberToken, ArrowKeysStepAndDigitsOpenTheField) {
  auto* t = make(count(5, 0, 20));
  key(t, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(number->value(), 6);
  key(t, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(number->value(), 2);
  EXPECT_TRUE(t->holding());
  advance(0.8);
  EXPECT_FALSE(t->holding());
  key(t, Qt::Key_7, {}, "7");
  ASSERT_TRUE(t->isEditing());
  EXPECT_EQ(t->field()->text(), QString("7"));
  // The cursor stands after the digit and nothing is selected, so a further digit is added: 7 and
  // then 3 would read 73. A selected 7 would be replaced instead.
  EXPECT_EQ(t->field()->cursorPosition(), 1);
  EXPECT_FALSE(t->field()->hasSelectedText());
  EXPECT_GE(t->naturalWidth(), 44);
  // Passing false drops the typed 7, so the value is still 2 when Space opens the field. Space
  // brings up the current value selected, ready to be typed over.
  t->endEditing(false, true);
  key(t, Qt::Key_Space);
  ASSERT_TRUE(t->isEditing());
  EXPECT_EQ(t->field()->selectedText(), QString("2"));
}

TEST_F(NumberToken, TypedEntryRefusesWhatIsNotANumber) {
  struct Case {
    const char* name;
    QString typed;
  };
  // Several of these would get past a lenient parser: strtod reads inf and nan as numbers, and
  // takes 12 from 12x and ignores the rest.
  const Case cases[] = {{"letters", "abc"},       {"empty", ""},          {"inf", "inf"},
                        {"nan", "nan"},           {"arabic-indic", "\u0663"}, {"spaces only", "   "},
                        {"trailing letter", "12x"}};
  for (const auto& c : cases) {
    auto* t = make(count(5, 0, 20));
    // The shakes add up over the cases, as the haptics are not cleared for each new token, so each
    // case looks for exactly one more.
    const int before = shakes();
    t->beginEditing(std::nullopt);
    t->field()->setText(c.typed);
    t->endEditing(true, true);
    EXPECT_DOUBLE_EQ(number->value(), 5) << c.name;
    EXPECT_TRUE(reports.empty()) << c.name;
    EXPECT_EQ(shakes(), before + 1) << c.name;
    EXPECT_EQ(t->text(), QString("5")) << c.name;
    EXPECT_FALSE(t->isEditing()) << c.name;
  }
}

TEST_F(NumberToken, TypedEntryCommitsEscapesAndFollowsFocus) {
  auto* t = make(count(5, 0, 20));
  t->beginEditing(std::nullopt);
  t->field()->setText(" 5 ");  // the unchanged edit text is not parsed at all
  key(t->field(), Qt::Key_Return);
  EXPECT_FALSE(t->isEditing());
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(shakes(), 0);

  t->beginEditing(std::nullopt);
  t->field()->setText("12");
  // Escape closes the field without using its text, so 12 is neither stored nor reported.
  key(t->field(), Qt::Key_Escape);
  EXPECT_DOUBLE_EQ(number->value(), 5);

  t->beginEditing(std::nullopt);
  t->field()->setText("99");
  key(t->field(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(number->value(), 20);  // limited to the range
  // A single report proves that the unchanged text and the escaped one reported nothing, and that
  // 99 was reported as the limited 20.
  EXPECT_EQ(reports, std::vector<double>{20});

  // Focus moving elsewhere commits.
  auto* other = new QLineEdit(window.get());
  other->show();
  t->beginEditing(QString("8"));
  pump();
  // The focus event is sent by hand, so the commit does not depend on the window system moving the
  // focus.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(t->field(), &out);
  EXPECT_FALSE(t->isEditing());
  EXPECT_DOUBLE_EQ(number->value(), 8);
}

// A held Return, Enter or Space opens the field once: its repeats neither
// type into the field nor commit it. Return committing the typed value hands
// the focus back to the token with its ring, as the key brought it there.
TEST_F(NumberToken, AHeldKeyOpensTheFieldOnceAndACommitKeepsTheFocusRing) {
  struct Case {
    const char* name;
    int key;
    QString text;
  };
  const Case cases[] = {{"Return", Qt::Key_Return, "\r"}, {"Enter", Qt::Key_Enter, "\r"}, {"Space", Qt::Key_Space, " "}};
  for (const auto& c : cases) {
    auto* t = make(count(5, 0, 20));
    // hasFocus() is true only in the active window, so the window is activated before the focus is
    // set. The Tab reason is what makes the token count the focus as the keyboard's.
    window->activateWindow();
    t->setFocus(Qt::TabFocusReason);
    pump();
    ASSERT_TRUE(t->hasFocus()) << c.name;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
    QCoreApplication::sendEvent(t, &press);
    ASSERT_TRUE(t->isEditing()) << c.name;
    for (int i = 0; i < 20; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, c.text, true);
      // The repeats go to the field, which has taken over the typing from the token.
      QCoreApplication::sendEvent(t->field(), &repeat);
    }
    ASSERT_TRUE(t->isEditing()) << c.name << ": the repeats committed the field";
    EXPECT_EQ(t->field()->text(), QString("5")) << c.name;
    // The selection matters as well as the text: a Space let through would have replaced the
    // selected 5 with a blank.
    EXPECT_EQ(t->field()->selectedText(), QString("5")) << c.name;
    t->field()->setText("7");
    QKeyEvent commit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(t->field(), &commit);
    pump();
    EXPECT_FALSE(t->isEditing()) << c.name;
    EXPECT_DOUBLE_EQ(number->value(), 7) << c.name;
    EXPECT_TRUE(t->hasFocus()) << c.name;
    EXPECT_TRUE(t->focusFromKeyboard()) << c.name << ": the commit took the focus ring away";
  }
}

// The render of a value committed with Return: the token keeps its ring.
TEST_F(NumberToken, AValueCommittedWithReturnIsDrawnWithItsFocusRing) {
  // The fonts are set before the token is built, so it is measured and drawn with the same ones.
  BundleFonts::use();
  auto* t = make(minutes(30));
  window->activateWindow();
  t->setFocus(Qt::TabFocusReason);
  pump();
  ASSERT_TRUE(t->hasFocus());
  QKeyEvent open(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QCoreApplication::sendEvent(t, &open);
  ASSERT_TRUE(t->isEditing());
  t->field()->setText("45");
  QKeyEvent commit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QCoreApplication::sendEvent(t->field(), &commit);
  // Lets the roll, the width and the hold come to rest. Otherwise the two pictures could differ by
  // a moving token and not by its ring.
  advance(1.0);
  const auto render = [&] {
    QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Quill::Color::void_.toQColor());
    QPainter p(&image);
    // DrawChildren alone leaves out the view's own window background, so the filled colour shows
    // behind the tokens. The image has twice the view's size and a pixel ratio of 2.
    view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage focused = render();
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(t, &out);
  EXPECT_NE(render(), focused) << "the committed token shows no focus";
  EXPECT_TRUE(focused.save(QString::fromStdString((BundleFonts::screenshotDirectory() / "number-token-committed-focus.png").string())));
}

TEST_F(NumberToken, ArrowsHideAtTheLimitsUnlessAStateShows) {
  // The value starts at its lower limit of 0, where a decrease is impossible, so the first picture
  // has no decrease arrow. Setting it to 1 brings the arrow in, with the hover unchanged.
  auto* t = make(count(0, 0, 3));
  t->simulateHover(true);
  QImage atMin = t->renderImage(2);
  number->set(1, true);
  pump();
  QImage above = t->renderImage(2);
  // The decrease arrow sits 4 points into the plate: it is drawn only above the limit.
  auto ink = [](const QImage& image) {
    long sum = 0;
    // At scale 2 the columns 8 to 15 are the points 4 to 8 of the plate. Transparent pixels add
    // nothing; the others add their grey value.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 8; x < 16; ++x) sum += qAlpha(image.pixel(x, y)) > 0 ? qGray(image.pixel(x, y)) : 0;
    return sum;
  };
  EXPECT_GT(ink(above), ink(atMin));
}

TEST_F(NumberToken, AccessibilityStepsAndDescribes) {
  auto* t = make(minutes(30, "Delay"));
  EXPECT_EQ(t->ax().role, QuillAX::Role::slider);
  EXPECT_EQ(t->ax().label, QString("Delay"));
  // The accessibility step takes the same scale as a drag, so 30 becomes 45, and the description
  // comes from the number's own formatter.
  EXPECT_TRUE(t->accessibilityPerformIncrement());
  EXPECT_DOUBLE_EQ(number->value(), 45);
  EXPECT_EQ(std::get<double>(t->ax().value), 45);
  EXPECT_EQ(t->ax().valueDescription, QString("45 min"));
  EXPECT_TRUE(t->accessibilityPerformPress());
  EXPECT_TRUE(t->isEditing());
}

TEST_F(NumberToken, RollAndWidthAnimateOnlyWhileShown) {
  auto* t = make(count(5, 0, 100000));
  number->set(6, true);
  // The old text is kept only while it rolls out: it is there straight after the change and gone
  // 0.2 s later.
  EXPECT_TRUE(t->rollingOut().has_value());
  advance(0.2);
  EXPECT_FALSE(t->rollingOut().has_value());
  const double d = t->rollDistance("5", "6", 1);
  EXPECT_GE(d, 0);
  EXPECT_LE(d, 6);
  // The cache size is asked of the class, not of this token, so the bound has to hold whatever
  // other tokens have put in.
  EXPECT_LE(InlineTokenView::inkExtentCacheSize(), 513u);
  // A hidden token skips both animations: without any time passing, nothing rolls out and the
  // width is already at its target.
  window->hide();
  number->set(99999, true);
  EXPECT_FALSE(t->rollingOut().has_value());
  EXPECT_DOUBLE_EQ(t->displayWidth(), t->targetWidth());
}

}  // namespace
