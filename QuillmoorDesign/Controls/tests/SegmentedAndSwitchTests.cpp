/*
 * Exercises a segmented control and an on/off switch: their measured sizes, their selection by
 * mouse and keys, and their motion in virtual time. Both move at once in a hidden window or under
 * reduced motion and animate otherwise, so tests that watch a movement show the window first. User
 * input changes the state and then calls the action, while changes made by code send none. The
 * accessibility values are read beside the visible state, since both must tell the same story.
 */
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Segment = QuillSegmentedControl::Segment;
namespace C = Quill::Color;

// Returns the unrounded width; callers round each part on their own, as the control does.
double textWidth(const Quill::TextStyle& s, const QString& t) {
  Quill::Text::Block b;
  b.runs.push_back(Quill::Text::run(s, t));
  return Quill::Text::measure(b).width();
}

// The window is declared last and so destroyed first. Controls it owns are deleted while the clock
// and the app they use are still there.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { window.resize(400, 200); }
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  void press(QuillView* v, Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QCoreApplication::sendEvent(v, &e);
  }
  QtAppFirst app;
  VirtualTimers clock;
  QWidget window;
};

double value(const QuillAX::Element& e) { return std::get<double>(e.value); }

}  // namespace

TEST_F(Controls, SegmentsMeasureFromTheirTitlesCountsAndDots) {
  QuillSegmentedControl control({{"All"}, {"On", QString("3"), true}}, 0);
  // A title of 18 and a count of 5 give 18 + 24 + 7 + 6 + 9 = 64, because a count narrower than 7
  // is widened to 7.
  const double second = std::ceil(textWidth(Quill::TextStyle::bodyEmph, "On") - 1e-9) + 24 +
                        std::max(std::ceil(textWidth(Quill::TextStyle::chip, "3") - 1e-9), 7.0) + 6 + 9;
  EXPECT_DOUBLE_EQ(control.segmentWidth(1), second);
  // The outer 6 are a margin of 3 at either side, so the second segment starts at 3 plus the first
  // width and is 30 - 6 = 24 high.
  EXPECT_EQ(control.intrinsicContentSize(), QSizeF(6 + control.segmentWidth(0) + second, 30));
  EXPECT_EQ(control.segmentRect(1), QRectF(3 + control.segmentWidth(0), 3, second, 24));
}

TEST_F(Controls, UserSelectionSendsOneActionAndArrowsStopAtTheEnds) {
  auto* control = new QuillSegmentedControl({{"A"}, {"B"}, {"C"}}, 0, &window);
  control->resize(control->sizeHint());
  int actions = 0;
  control->action = [&] {
    ++actions;
    EXPECT_EQ(control->selectedIndex(), 2) << "the action comes after the change";
  };
  control->sendMouseEntered();
  // Recording starts before both clicks, so the single notification found later also shows that
  // the click without a change posted nothing.
  QuillAX::Recording recording;
  // A click on the selected segment does nothing.
  QMouseEvent down(QEvent::MouseButtonPress, control->segmentRect(0).center(), control->mapToGlobal(QPointF(0, 0)),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(control, &down);
  EXPECT_EQ(actions, 0);
  QMouseEvent other(QEvent::MouseButtonPress, control->segmentRect(2).center(), control->mapToGlobal(QPointF(0, 0)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(control, &other);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(QuillAX::posted().size(), 1u);
  // The callback insists on index 2, so it must go before the arrow keys move the selection away
  // from there.
  control->action = nullptr;
  // Right at the last segment stays at 2. Three presses of Left go 2, 1, 0 and then stop at 0
  // instead of wrapping round.
  press(control, Qt::Key_Right);
  EXPECT_EQ(control->selectedIndex(), 2);
  press(control, Qt::Key_Left);
  press(control, Qt::Key_Left);
  press(control, Qt::Key_Left);
  EXPECT_EQ(control->selectedIndex(), 0);

  control->setEnabledState(false);
  press(control, Qt::Key_Right);
  EXPECT_EQ(control->selectedIndex(), 0) << "a disabled control ignores keys";
  EXPECT_TRUE(control->cursorRects().empty());
}

TEST_F(Controls, TheThumbSpringsOnlyWhileTheWindowShowsAndMotionIsAllowed) {
  auto* control = new QuillSegmentedControl({{"One"}, {"Two"}}, 0, &window);
  control->resize(control->sizeHint());
  control->select(1, true);  // hidden window: at once
  EXPECT_EQ(control->thumb(), control->segmentRect(1));
  EXPECT_FALSE(control->isThumbAnimating());

  window.show();
  control->show();
  control->select(0, true);
  EXPECT_TRUE(control->isThumbAnimating());
  const QRectF from = control->segmentRect(1), to = control->segmentRect(0);
  clock.advance(0.1);
  // The 0.1 s make six frames of 1/60 s, and the thumb should have covered the share of the way
  // that the spring gives for that time.
  const double p = QuillSpring::settle.value(6.0 / 60);  // six frames in
  EXPECT_NEAR(control->thumb().x(), from.x() + p * (to.x() - from.x()), 0.01);
  clock.advance(QuillSpring::settle.settlingDuration());
  EXPECT_EQ(control->thumb(), to);
  EXPECT_FALSE(control->isThumbAnimating());

  // The window is still showing, so here it is the option alone that makes the thumb jump.
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  control->select(1, true);
  EXPECT_FALSE(control->isThumbAnimating());
  EXPECT_EQ(control->thumb(), control->segmentRect(1));
}

TEST_F(Controls, ShrinkingTheSegmentsKeepsASelectedRadio) {
  QuillSegmentedControl control({{"A"}, {"B", QString("2"), false, QString("modules")}, {"C"}}, 2);
  auto radios = control.radios();
  // The label joins title, count and detail with commas and leaves out parts that are not set.
  EXPECT_EQ(radios[1].label, "B, 2, modules");
  EXPECT_EQ(radios[0].label, "A");
  EXPECT_EQ(radios[1].role, QuillAX::Role::radioButton);

  const int rebuilds = control.accessibilityRebuilds();
  control.setSegments(control.segments());
  EXPECT_EQ(control.accessibilityRebuilds(), rebuilds) << "an equal list rebuilds nothing";

  control.setSegments({{"A"}, {"B"}});
  // Index 2 no longer exists among two segments, so the selection falls back to the last one, 1.
  EXPECT_EQ(control.selectedIndex(), 1);
  radios = control.radios();
  ASSERT_EQ(radios.size(), 2u);
  EXPECT_EQ(value(radios[1]), 1.0) << "the clamped selection is reported selected";
  EXPECT_EQ(value(radios[0]), 0.0);

  control.setSegments({});
  // An empty list leaves the index at 0, not at -1, so index 0 does not promise that a segment
  // exists.
  EXPECT_EQ(control.selectedIndex(), 0);
  EXPECT_EQ(control.thumb(), QRectF());
  // The element was taken while two segments existed. It works out its frame when asked, so it has
  // to cope with its segment being gone.
  EXPECT_EQ(radios[1].screenFrame(), QRectF()) << "a gone segment answers the zero rect";
}

// The one hand area belongs to the unselected segment, because a click on the selected one does
// nothing.
TEST_F(Controls, TheSelectedSegmentHasNoHandCursor) {
  auto* control = new QuillSegmentedControl({{"A"}, {"B"}}, 0, &window);
  control->resize(control->sizeHint());
  const auto& rects = control->cursorRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect, control->hitStrip(1));
}

TEST_F(Controls, TheSwitchInksOnAndSettlesItsKnob) {
  auto* sw = new QuillSwitch(&window);
  sw->resize(36, 21);
  window.show();
  sw->show();
  sw->setOn(true, true);
  // Half of the 0.18 s the ink takes, hence the curve's value at 0.5. The tolerance allows for
  // progress that moves in whole frames.
  clock.advance(0.09);
  EXPECT_NEAR(sw->inkProgress(), QuillCurve::easeOut().value(0.5), 0.1);
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(sw->inkProgress(), 1) << "the ink settles within 0.18 s";
  clock.advance(0.3);
  EXPECT_EQ(sw->knobPosition(), 1) << "the knob rests exactly at its end";
  EXPECT_FALSE(sw->isKnobMoving());
  // The knob starts 3 points in and travels 15, so at rest when on its left edge is at 18.
  EXPECT_EQ(sw->look().knob.left(), 3 + 15 * sw->knobPosition());
  EXPECT_EQ(std::get<double>(sw->ax().value), 1.0);
}

// Where a knob comes to rest cannot depend on when its last frame came (a
// busy machine runs late): the picture of a switch at rest is one picture.
TEST_F(Controls, TheSwitchsKnobRestsAtItsEndWhateverTheFramesTiming) {
  // The steps run from a normal frame to 0.4 s, which is longer than the whole ink change.
  for (const double step : {1.0 / 60, 0.05, 0.13, 0.4}) {
    auto* sw = new QuillSwitch(&window);
    sw->resize(36, 21);
    window.show();
    sw->show();
    for (const bool on : {true, false}) {
      sw->setOn(on, true);
      // The limit of 200 frames turns a knob that never settles into a failed check instead of an
      // endless loop.
      for (int frames = 0; sw->isKnobMoving() && frames < 200; ++frames) clock.advance(step);
      EXPECT_FALSE(sw->isKnobMoving()) << step;
      EXPECT_EQ(sw->knobPosition(), on ? 1 : 0) << "frames every " << step << " s";
      EXPECT_EQ(sw->inkProgress(), on ? 1 : 0) << "frames every " << step << " s";
    }
    delete sw;
  }
}

TEST_F(Controls, SwitchClicksDragsAndTheConfirmProtocol) {
  auto* sw = new QuillSwitch(&window);
  sw->resize(36, 21);
  int actions = 0;
  sw->action = [&] { ++actions; };
  // Sends a press, an optional move and a release straight to the switch. The points are in its
  // own coordinates and may lie outside its 36 by 21.
  auto click = [&](QPointF down, QPointF up, std::optional<QPointF> via = std::nullopt) {
    QMouseEvent d(QEvent::MouseButtonPress, down, sw->mapToGlobal(down), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sw, &d);
    if (via) {
      QMouseEvent m(QEvent::MouseMove, *via, sw->mapToGlobal(*via), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(sw, &m);
    }
    QMouseEvent u(QEvent::MouseButtonRelease, up, sw->mapToGlobal(up), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sw, &u);
  };
  // The right edge is at 36, so 41 is 5 points outside and 43 is 7. Only the first toggles, which
  // is why the count is 1 after both.
  click({10, 10}, {41, 10});  // released 5 pt outside: still a click
  EXPECT_TRUE(sw->isOn());
  click({10, 10}, {43, 10});  // 7 pt outside: nothing
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(actions, 1);

  sw->setOn(false, false);
  // Taken as a drag, 3 of the 15 points of travel would leave the knob near its off end, so being
  // on proves that this was a click.
  click({10, 10}, {13, 10}, QPointF(13, 10));  // exactly 3 pt: a click
  EXPECT_TRUE(sw->isOn());
  sw->setOn(false, false);
  // The move is 7.5 points, half of the travel of 15, and the exact middle counts as on.
  click({10, 10}, {17.5, 10}, QPointF(17.5, 10));  // a drag to exactly the middle turns it on
  EXPECT_TRUE(sw->isOn());

  sw->confirmsToggle = true;
  actions = 0;
  click({10, 10}, {10, 10});
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(sw->isOn()) << "a confirming switch only reports the wish";
  EXPECT_FALSE(sw->requestedOn());
  // The owner accepts the wish by setting the value itself. That sends no action, so the count of
  // 2 below comes from the click and the Space press.
  sw->setOn(sw->requestedOn(), false);
  EXPECT_FALSE(sw->isOn());
  press(sw, Qt::Key_Space);
  EXPECT_TRUE(sw->requestedOn());
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(actions, 2);
}

TEST_F(Controls, APressEndsWithoutAToggleWhenTheWindowGoes) {
  window.show();
  auto* sw = new QuillSwitch(&window);
  sw->resize(36, 21);
  sw->show();
  int actions = 0;
  sw->action = [&] { ++actions; };
  QMouseEvent d(QEvent::MouseButtonPress, QPointF(10, 10), sw->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(sw, &d);
  // Hiding the window while the button is down drops the press. The release is then sent directly,
  // so it arrives even though the switch is hidden, and it must not toggle.
  window.hide();
  QMouseEvent u(QEvent::MouseButtonRelease, QPointF(10, 10), sw->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(sw, &u);
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(actions, 0);
}

// Pausing shows in the knob and in the spoken value, while the track looks as it does when off.
// The word "Paused" is spoken while the switch is on; when it is off only the detail remains.
TEST_F(Controls, PausedDisabledAndContrastLooks) {
  QuillSwitch sw;
  sw.resize(36, 21);
  sw.setTone(QuillSwitch::Tone::paused);
  sw.setAccessibilityStateDetail(QString("until 5 pm"));
  sw.setOn(true, false);
  auto l = sw.look();
  EXPECT_EQ(l.knobColor, C::paused);
  EXPECT_EQ(l.knob.left(), 18);
  EXPECT_EQ(l.track, C::s3) << "the track keeps its off colours";
  EXPECT_TRUE(l.border);
  EXPECT_EQ(sw.ax().valueDescription, QString("Paused, until 5 pm"));
  sw.setOn(false, false);
  EXPECT_EQ(sw.ax().valueDescription, QString("until 5 pm"));

  sw.setEnabledState(false);
  l = sw.look();
  EXPECT_EQ(l.knobColor, C::textMute);
  EXPECT_EQ(l.track, C::s2);
  EXPECT_TRUE(sw.cursorRects().empty());

  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  QuillSwitch on;
  on.resize(36, 21);
  on.setOn(true, false);
  EXPECT_EQ(on.look().border, C::textDim);
}

TEST_F(Controls, AFreedSwitchStopsItsKnob) {
  window.show();
  auto* sw = new QuillSwitch(&window);
  sw->show();
  sw->setOn(true, true);
  ASSERT_TRUE(sw->isKnobMoving());
  delete sw;
  // A timer that outlived the switch would fire during this second and reach a deleted object. The
  // count of live timers also catches one that was left waiting.
  clock.advance(1);
  EXPECT_EQ(clock.liveTimers(), 0u);
}
