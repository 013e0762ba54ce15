/*
 * These tests build buttons and chips, with or without a parent, and compare their sizes, colours,
 * hover steps and key handling with expected numbers. Text widths are measured through the same
 * text drawing code as the expected sizes need, so the tests do not depend on the metrics of one
 * font. Time is virtual: hover moves on when a test advances the clock. Accessibility overrides
 * and the localize function are shared by the whole process, so whatever changes them must put
 * them back before the next test runs.
 */
#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillChip.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Style = QuillButton::Style;
using Size = QuillButton::Size;
namespace C = Quill::Color;

// Rounds up to whole points after taking off a tiny slack, so a width of 40 that arrives as
// 40.0000000001 stays 40 and does not become 41.
double measured(const Quill::TextStyle& style, const QString& text) {
  Quill::Text::Block b;
  b.runs.push_back(Quill::Text::run(style, text));
  return std::ceil(Quill::Text::measure(b).width() - 1e-9);
}

// Rounds a width up to the next multiple of 3, with the same slack against rounding noise: 100 / 3
// is 33.33, which gives 34 cells and 102, while 120 stays 120.
double cells(double w) { return std::ceil(w / 3 - 1e-9) * 3; }

// The app is declared before the clock, so it is built first and destroyed last. TearDown also
// runs after a failed assertion, so an override of the shared accessibility options cannot leak
// into the next test.
class ButtonTest : public ::testing::Test {
 protected:
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  QtAppFirst app;
  VirtualTimers clock;
};

}  // namespace

TEST_F(ButtonTest, IntrinsicSizesFollowPaddingMinimumsGlyphsAndTheGrid) {
  QuillButton empty("", Style::primary, Size::regular);
  // With no text to measure, the minimum width of 60 decides.
  EXPECT_EQ(empty.intrinsicContentSize(), QSizeF(60, 30));
  QuillButton large("OK", Style::quiet, Size::large);
  EXPECT_EQ(large.intrinsicContentSize(), QSizeF(120, 42));
  large.setMinimumWidth(100);
  // Without padding the width is the larger of the text and the minimum, still rounded to cells: a
  // narrow "OK" gives 100, then 102.
  large.setHorizontalPadding(0);
  const double tw = measured(Quill::TextStyle::buttonLarge, "OK");
  EXPECT_EQ(large.intrinsicContentSize().width(), cells(std::max(tw, 100.0))) << "padding gone, minimum and cells kept";

  const QString longTitle = "Continue to the next step";
  QuillButton regular(longTitle.toStdString(), Style::primary, Size::regular);
  // This title is long enough to pass the minimum, so the text and the 30 points of padding decide
  // the width.
  const double base = measured(Quill::TextStyle::button, longTitle) + 30;
  EXPECT_EQ(regular.intrinsicContentSize().width(), cells(base));
  regular.setLeadingGlyph(PixelGlyph({"lllll"}));
  // Five glyph columns at 1.5 points make 7.5, and the gap to the title adds 6, so 13.5 go on
  // before rounding to cells. A trailing glyph has a gap of 9 and adds 16.5.
  EXPECT_EQ(regular.intrinsicContentSize().width(), cells(base + 5 * 1.5 + 6));
  regular.setLeadingGlyph(std::nullopt);
  regular.setTrailingGlyph(PixelGlyph({"lllll"}));
  EXPECT_EQ(regular.intrinsicContentSize().width(), cells(base + 5 * 1.5 + 9));

  // The link has no parent to delete it, so the unique_ptr owns it. Its width is the bare text
  // width: no padding, no minimum and no rounding to cells.
  std::unique_ptr<QuillButton> link(QuillButton::link("Learn more", nullptr));
  EXPECT_EQ(link->intrinsicContentSize(), QSizeF(measured(Quill::TextStyle::body, "Learn more"), 18));
}

TEST_F(ButtonTest, EachStyleLooksAsItsTableSaysAndIncreaseContrastSwapsFloorsForOutlines) {
  struct Case {
    Style style;
    bool contrast;
    std::optional<QuillColor> plate;
    std::optional<QuillColor> outline;
    bool floor;
  };
  // Increased contrast takes the floor from primary and quiet. Quiet gets an outline in exchange,
  // primary does not, and an outline button, which has no floor to lose, changes its outline
  // colour.
  const Case cases[] = {
      {Style::primary, false, C::blue, std::nullopt, true},
      {Style::primary, true, C::blue, std::nullopt, false},
      {Style::quiet, false, C::s2, std::nullopt, true},
      {Style::quiet, true, C::s2, C::strokeHC, false},
      {Style::outline, false, std::nullopt, C::s3, false},
      {Style::outline, true, std::nullopt, C::strokeHC, false},
      {Style::link, false, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The override is set before the button is built, so these cases cover a button created under
    // the option, not one that is alive when it changes.
    QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = c.contrast});
    QuillButton b("Go", c.style, Size::regular);
    const auto l = b.look();
    EXPECT_EQ(l.plate, c.plate) << static_cast<int>(c.style) << c.contrast;
    EXPECT_EQ(l.outline, c.outline) << static_cast<int>(c.style) << c.contrast;
    EXPECT_EQ(l.floor, c.floor) << static_cast<int>(c.style) << c.contrast;
  }
  QuillAccessibility::shared().setOverride(std::nullopt);
  QuillButton noFloor("Go", Style::primary, Size::regular);
  // Switching the floor off must leave the plate colour alone.
  noFloor.setShowsFloor(false);
  EXPECT_FALSE(noFloor.look().floor);
  EXPECT_EQ(noFloor.look().plate, C::blue);
}

// On a C::plate surface a quiet button moves up to C::s3. On C::s2 it keeps the C::s2 that a
// button without any plate has too. The plates are the buttons' parents and delete them.
TEST_F(ButtonTest, AQuietButtonTakesItsPaletteFromTheNearestPlate) {
  QuillPlateView plate(C::plate, 12);
  QuillPlateView other(C::s2, 12);
  auto* onPlate = new QuillButton("Go", Style::quiet, Size::regular, nullptr, &plate);
  auto* elsewhere = new QuillButton("Go", Style::quiet, Size::regular, nullptr, &other);
  EXPECT_EQ(onPlate->look().plate, C::s3);
  EXPECT_EQ(elsewhere->look().plate, C::s2);
}

TEST_F(ButtonTest, HoverStepsInAndTheTrailingGlyphNudgesPastTheSecondStep) {
  QuillButton b("Next", Style::primary, Size::regular);
  b.setTrailingGlyph(PixelGlyph::arrow());
  // The glyph's place is worked out from the bounds, so the button needs a real size before the
  // resting position is read.
  b.resize(120, 30);
  const double rest = b.trailingGlyphX(b.bounds());
  b.sendMouseEntered();
  // The first third comes at once on entering, without the clock. Two waits of 0.05 s bring 2/3
  // and then 1, and the glyph has moved its full 2 points by the second value.
  EXPECT_NEAR(b.hoverValue(), 1.0 / 3, 1e-9);
  EXPECT_EQ(b.trailingGlyphX(b.bounds()), rest);
  clock.advance(0.05);
  EXPECT_NEAR(b.hoverValue(), 2.0 / 3, 1e-9);
  EXPECT_EQ(b.trailingGlyphX(b.bounds()), rest + 2);
  clock.advance(0.05);
  EXPECT_EQ(b.hoverValue(), 1);
  EXPECT_NE(b.look().plate, C::blue);

  b.setEnabledState(false);
  b.sendMouseExited();
  // The pointer leaves and 0.2 s pass before it enters again, so a 0 afterwards cannot be confused
  // with hover that is still running out.
  clock.advance(0.2);
  b.sendMouseEntered();
  EXPECT_EQ(b.hoverValue(), 0) << "a disabled button takes no hover";
  EXPECT_TRUE(b.cursorRects().empty());
}

// The floor sits flush with the bottom edge and is at most 9 points high. At a height of 16 there
// is no room for it below the text, and the answer is no rect at all rather than an empty one.
TEST_F(ButtonTest, TheFloorFitsUnderTheTextOrIsLeftOut) {
  QuillButton b("Go", Style::primary, Size::regular);
  const auto f = b.floorRect(QRectF(0, 0, 60, 30));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->bottom(), 30);
  EXPECT_LE(f->height(), 9);
  EXPECT_EQ(b.floorRect(QRectF(0, 0, 60, 16)), std::nullopt);
}

// A window's default "OK" button (Return) that counts its presses.
struct DefaultOK {
  QWidget window;
  int presses = 0;
  // The callback holds the address of this struct, so a DefaultOK must stay where it was built and
  // not be copied or moved.
  QuillButton* button = QuillButton::primary("OK", Size::regular, true, [this] { ++presses; });
  DefaultOK() {
    // From here the window owns the button and deletes it. Being a child also places the button in
    // the window whose Return key it answers.
    button->setParent(&window);
    button->setKeyEquivalent(Qt::Key_Return);
    button->resize(60, 30);
  }
};

TEST_F(ButtonTest, ClicksSpaceAndTheDefaultKeyPressTheButton) {
  DefaultOK ok;
  auto& window = ok.window;
  auto* b = ok.button;
  int& presses = ok.presses;
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return goes to the window, not to the button, so this press counts only if the key equivalent
  // finds the button. Space goes to the button itself.
  QCoreApplication::sendEvent(&window, &ret);
  EXPECT_EQ(presses, 1);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::sendEvent(b, &space);
  EXPECT_EQ(presses, 2);
  b->setEnabledState(false);
  // Once the button is disabled, Return at the window must leave the count at 2.
  QCoreApplication::sendEvent(&window, &ret);
  EXPECT_EQ(presses, 2);
}

// One physical press, one action: a held key's repeats press nothing,
// whether Qt flags them or they come as the X server sends them (a release
// and a press with one time stamp). Presses apart each press.
TEST_F(ButtonTest, AHeldKeyPressesTheButtonOnce) {
  struct Key {
    QEvent::Type type;
    int key;
    quint64 stamp;
    bool flagged = false;
  };
  constexpr auto P = QEvent::KeyPress;
  constexpr auto R = QEvent::KeyRelease;
  struct Case {
    const char* name;
    bool toTheButton;  // Space to the focused button, else Return to its window
    std::vector<Key> keys;
    int presses;
  };
  const int ret = Qt::Key_Return, space = Qt::Key_Space;
  // In an X pair the release and the next press share a stamp, such as 600 and 600, so the press
  // is a repeat. A release at 180 and a press at 400 are apart, so the second press counts. A
  // stamp of 0 carries no time, so two zeros are not taken for a pair. The last two cases show
  // that the repeat flag alone does not silence a press when no hold is known.
  const std::vector<Case> cases = {
      {"Return held, repeats flagged", false, {{P, ret, 100}, {P, ret, 600, true}, {P, ret, 633, true}, {R, ret, 650}}, 1},
      {"Return held, X pairs", false, {{P, ret, 100}, {R, ret, 600}, {P, ret, 600}, {R, ret, 633}, {P, ret, 633}, {R, ret, 650}}, 1},
      {"Return twice", false, {{P, ret, 100}, {R, ret, 180}, {P, ret, 400}, {R, ret, 480}}, 2},
      {"Return twice, no time stamps", false, {{P, ret, 0}, {R, ret, 0}, {P, ret, 0}, {R, ret, 0}}, 2},
      {"Space held, repeats flagged", true, {{P, space, 100}, {P, space, 600, true}, {R, space, 650}}, 1},
      {"Space held, X pairs", true, {{P, space, 1100}, {R, space, 1600}, {P, space, 1600}, {R, space, 1650}}, 1},
      {"Space twice", true, {{P, space, 2100}, {R, space, 2180}, {P, space, 2400}, {R, space, 2480}}, 2},
      // Qt marks the first press after a key was held as its window went away.
      {"Return pressed seconds after a hold, marked", false, {{P, ret, 9000, true}, {R, ret, 9080}}, 1},
      {"Space pressed seconds after a hold, marked", true, {{P, space, 9000, true}, {R, space, 9080}}, 1},
  };
  for (const auto& c : cases) {
    // A new window and button per case start the count at zero.
    DefaultOK ok;
    auto& window = ok.window;
    auto* b = ok.button;
    for (const Key& k : c.keys) {
      QKeyEvent e(k.type, k.key, Qt::NoModifier, k.key == space ? " " : "\r", k.flagged);
      // The event's constructor leaves the time stamp at 0, so it is set by hand.
      e.setTimestamp(k.stamp);
      QCoreApplication::sendEvent(c.toTheButton ? static_cast<QWidget*>(b) : &window, &e);
    }
    EXPECT_EQ(ok.presses, c.presses) << c.name;
  }
}

// The current's view lives among the button's surroundings and reaches 90 points past the button
// on every side, so it must follow each move and be gone when switched off.
TEST_F(ButtonTest, TheEdgeCurrentFollowsTheButtonAndLeavesNoViewWhenOff) {
  QWidget super;
  super.resize(600, 400);
  super.show();  // frame changes of hidden widgets arrive only when shown
  auto* b = new QuillButton("Continue", Style::primary, Size::large, nullptr, &super);
  b->setGeometry(200, 150, 120, 42);
  b->show();
  // The second round shows that the current can be switched on again after it was taken away, with
  // the same geometry.
  for (int i = 0; i < 2; ++i) {
    b->setEdgeCurrent(true);
    ASSERT_NE(b->edgeCurrentView(), nullptr);
    // 200 - 90 = 110 and 150 - 90 = 60 give the corner; 120 + 180 = 300 and 42 + 180 = 222 give
    // the size.
    EXPECT_EQ(b->edgeCurrentView()->geometry(), QRect(110, 60, 300, 222));
    EXPECT_EQ(b->edgeCurrentView()->targetRadius, 12);
    b->setEdgeCurrent(false);
  }
  // The search runs right after the switch to off, with no event loop in between, so the view must
  // be deleted at once and not later.
  EXPECT_TRUE(super.findChildren<EdgeCurrentView*>().empty());
  b->setEdgeCurrent(true);
  b->move(0, 0);
  EXPECT_EQ(b->edgeCurrentView()->geometry(), QRect(-90, -90, 300, 222));
}

TEST_F(ButtonTest, TitlesAreLocalisedOnceAtCreationOnly) {
  // The function is global, so it is kept here and put back at the end. The checks are EXPECT,
  // which lets the test run on to that line after a failure.
  const auto saved = Quill::localize;
  Quill::localize = [](const std::string& k) { return k == "go" ? std::string("Los") : k; };
  QuillButton b("go", Style::quiet, Size::regular);
  EXPECT_EQ(b.title(), "Los");
  b.setTitle("go");
  EXPECT_EQ(b.title(), "go");
  Quill::localize = saved;
}

TEST_F(ButtonTest, ChipsSitOnTheirKindsPlateWithRoomAroundTheText) {
  std::unique_ptr<QuillChip> chip(QuillChip::verbatim("12", QuillChip::Kind::chip));
  std::unique_ptr<QuillChip> badge(QuillChip::verbatim("12", QuillChip::Kind::badge));
  EXPECT_EQ(chip->plateColor(), C::s2);
  EXPECT_EQ(chip->textColor(), C::textDim);
  EXPECT_EQ(badge->plateColor(), C::deep);
  EXPECT_EQ(badge->textColor(), C::text);
  const QSizeF t = chip->textSize();
  // Each side of the text is rounded up before the room is added: text of 13.2 by 14.5 gives 14 +
  // 12 = 26 by 15 + 4 = 19.
  EXPECT_EQ(chip->intrinsicContentSize(), QSizeF(std::ceil(t.width()) + 12, std::ceil(t.height()) + 4));
  const auto saved = Quill::localize;
  // This function answers "Translated" for any key, so text that still reads "key" cannot have
  // passed through it.
  Quill::localize = [](const std::string&) { return std::string("Translated"); };
  QuillChip keyed("key", QuillChip::Kind::chip);
  EXPECT_EQ(keyed.text(), "Translated");
  keyed.setText("key");
  EXPECT_EQ(keyed.text(), "key");
  Quill::localize = saved;
}
