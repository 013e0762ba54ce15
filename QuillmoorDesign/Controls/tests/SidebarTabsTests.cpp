/*
 * Checks a sidebar list of headings and items: its row grid, selection by code, click, arrows and
 * typed letters, and the indicator that moves to the selected row. A selection changes the id, may
 * call onSelect, and starts the indicator and glyph animations, which run on the virtual clock.
 * Whether letters select depends on how the focus came to the list, so tests send focus events
 * with their reasons before typing. Rows count headings too, so a row number is not an item
 * number.
 */
#include "QuillmoorDesign/Controls/SidebarTabsView.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Gives five rows: 0 general, 1 modules, 2 the heading "Closed lid", 3 fan and 4 lock. The first
// section has no title and so no heading row.
std::vector<QuillSidebarSection> sections() {
  return {{std::nullopt, {{"general", "General", PixelGlyph::info()}, {"modules", "Modules", std::nullopt}}},
          {std::string("Closed lid"), {{"fan", "Fan Boost", std::nullopt}, {"lock", "Lock Screen", std::nullopt}}}};
}

class Sidebar : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 400);
    tabs = new QuillSidebarTabs(sections(), &window);
    tabs->setGeometry(0, 0, 180, 400);
    // Set after construction, so the initial selection of the first item is not in the record.
    tabs->onSelect = [this](const std::string& id) { selected.push_back(id); };
    window.show();
    tabs->show();
    // Lays the rows out now, so that tests can read row and indicator rects without waiting for
    // the event loop.
    tabs->layoutSubtreeIfNeeded();
  }
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  void key(Qt::Key k, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(tabs, &e);
  }
  // Focus by Tab arrives while the user's Tab press is being delivered;
  // `byKey` false is focus a view that hid handed on with the same reason.
  void focus(QEvent::Type type, Qt::FocusReason reason, bool byKey = true) {
    // A plain object takes the Tab press, so the list gets no key event of its own; an
    // application-wide event filter can still see it.
    QObject receiver;
    QKeyEvent tab(QEvent::KeyPress, reason == Qt::BacktabFocusReason ? Qt::Key_Backtab : Qt::Key_Tab, Qt::NoModifier);
    if (type == QEvent::FocusIn && byKey && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
      QCoreApplication::sendEvent(&receiver, &tab);
    QFocusEvent e(type, reason);
    QCoreApplication::sendEvent(tabs, &e);
  }
  QtAppFirst app;
  VirtualTimers clock;
  QWidget window;
  QuillSidebarTabs* tabs = nullptr;
  std::vector<std::string> selected;
};

}  // namespace

TEST_F(Sidebar, RowsAreHeadingsAndItemsOnTheGrid) {
  ASSERT_EQ(tabs->rowCount(), 5);
  EXPECT_FALSE(tabs->isHeading(0));
  EXPECT_TRUE(tabs->isHeading(2));
  EXPECT_EQ(tabs->rowHeight(2), 41);
  EXPECT_EQ(tabs->rowHeight(0), 33);
  EXPECT_EQ(tabs->selectedID(), std::string("general"));
  EXPECT_EQ(tabs->rowRect(0).top(), 45);
}

TEST_F(Sidebar, SelectionPathsAndTheirNotifications) {
  // The result tells whether the id names an item, not whether the selection changed: "general" is
  // selected already and still gives true.
  EXPECT_TRUE(tabs->select("general", true, true));
  EXPECT_EQ(selected, std::vector<std::string>{"general"}) << "the same id with notify calls back again";
  EXPECT_FALSE(tabs->select("Closed lid", true, true)) << "a heading is no item";
  EXPECT_FALSE(tabs->select("nope", true, true));
  tabs->userSelectRow(0);
  EXPECT_EQ(selected.size(), 1u) << "clicking the selected row does nothing";
  tabs->userSelectRow(2);
  EXPECT_EQ(tabs->selectedID(), std::string("general"));

  // The two presses go from row 0 to 1 and then past the heading at 2 to 3, which is "fan".
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // skips the heading
  EXPECT_EQ(tabs->selectedID(), std::string("fan"));
  // Letters count only after the user has brought the focus here. "l" then finds "Lock Screen",
  // the one title that starts with it.
  focus(QEvent::FocusIn, Qt::TabFocusReason);
  key(Qt::Key_L, "l");
  EXPECT_EQ(tabs->selectedID(), std::string("lock")) << "type-select by title";
  EXPECT_EQ(selected.back(), "lock");

  tabs->setSections({{std::nullopt, {{"about", "About", std::nullopt}}}});
  EXPECT_EQ(tabs->selectedID(), std::string("about")) << "a gone selection falls to the first item";
  // With no rows left there is nothing to mark, so the indicator hides.
  tabs->setSections({});
  EXPECT_FALSE(tabs->indicator()->isVisible());
}

// Type-select acts only while the user has put the focus on the list; focus
// the window gave it (or moved there by code) leaves letters to the window,
// and focus coming back with the window keeps how it first came, unless the
// window was closed in between: a window opened anew starts unfocused by the user.
TEST_F(Sidebar, TypeSelectActsOnlyWhileTheUserPutTheFocusThere) {
  struct Step {
    QEvent::Type type;
    Qt::FocusReason reason = Qt::OtherFocusReason;
    bool byKey = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool acts;
  };
  const std::vector<Case> cases = {
      {"the window at opening", {{QEvent::FocusIn, Qt::OtherFocusReason}}, false},
      {"back with the window after opening",
       {{QEvent::FocusIn, Qt::OtherFocusReason}, {QEvent::FocusOut, Qt::ActiveWindowFocusReason}, {QEvent::FocusIn, Qt::ActiveWindowFocusReason}},
       false},
      {"Tab", {{QEvent::FocusIn, Qt::TabFocusReason}}, true},
      {"Shift-Tab", {{QEvent::FocusIn, Qt::BacktabFocusReason}}, true},
      {"a click", {{QEvent::FocusIn, Qt::MouseFocusReason}}, true},
      {"handed on by a view that hid", {{QEvent::FocusIn, Qt::TabFocusReason, false}}, false},
      {"handed on backwards by a view that hid", {{QEvent::FocusIn, Qt::BacktabFocusReason, false}}, false},
      {"handed on, then back with the window",
       {{QEvent::FocusIn, Qt::TabFocusReason, false}, {QEvent::FocusOut, Qt::ActiveWindowFocusReason}, {QEvent::FocusIn, Qt::ActiveWindowFocusReason}},
       false},
      {"Tab, then back with the window",
       {{QEvent::FocusIn, Qt::TabFocusReason}, {QEvent::FocusOut, Qt::ActiveWindowFocusReason}, {QEvent::FocusIn, Qt::ActiveWindowFocusReason}},
       true},
      {"Tab, away, then code", {{QEvent::FocusIn, Qt::TabFocusReason}, {QEvent::FocusOut, Qt::TabFocusReason}, {QEvent::FocusIn, Qt::OtherFocusReason}},
       false},
      {"a click, then the window closed and opened again",
       {{QEvent::FocusIn, Qt::MouseFocusReason},
        {QEvent::FocusOut, Qt::ActiveWindowFocusReason},
        {QEvent::Hide},
        {QEvent::Show},
        {QEvent::FocusIn, Qt::ActiveWindowFocusReason}},
       false},
  };
  for (const auto& c : cases) {
    // The cases share one list, so the selection goes back to "general", from which an "l" that
    // acts must lead to "lock".
    tabs->select("general", false, false);
    clock.advance(5);  // each case's key starts a new prefix
    QCoreApplication::processEvents();  // the last case's Tab press has been delivered
    for (const auto& s : c.steps) {
      if (s.type == QEvent::Hide) {
        QHideEvent e;
        QCoreApplication::sendEvent(tabs, &e);
      } else if (s.type == QEvent::Show) {
        QShowEvent e;
        QCoreApplication::sendEvent(tabs, &e);
      } else {
        focus(s.type, s.reason, s.byKey);
      }
    }
    QKeyEvent e(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, "l");
    // A new event counts as accepted. Clearing the flag first means that it is set at the end only
    // if something took the key.
    e.setAccepted(false);
    QCoreApplication::sendEvent(tabs, &e);
    EXPECT_EQ(tabs->selectedID(), std::string(c.acts ? "lock" : "general")) << c.name;
    // What the list leaves goes on to the window (Escape, Control-F and the rest).
    if (!c.acts) { EXPECT_FALSE(e.isAccepted()) << c.name; }
    // Leaves with a reason other than the window's, so the next case does not inherit how this one
    // got its focus.
    focus(QEvent::FocusOut, Qt::TabFocusReason);
  }
}

// Keys typed in quick succession make one prefix; after a pause the next key
// starts a new one. A prefix no row has leaves the selection where it is.
TEST_F(Sidebar, TypeSelectTakesSeveralKeysTypedInQuickSuccession) {
  tabs->setSections({{std::nullopt,
                      {{"power", "Low Power", std::nullopt}, {"lock", "Lock Screen", std::nullopt},
                       {"lid", "Lid Shortcuts", std::nullopt}, {"about", "About", std::nullopt}}}});
  struct Case {
    const char* keys;
    double gap;  // seconds between keys
    const char* wanted;
  } cases[] = {
      {"loc", 0.1, "lock"},  {"LI", 0.2, "lid"},   {"lo", 0.9, "power"},  {"lc", 1.5, "power"},
      {"lox", 0.1, "power"}, {"ab", 0.1, "about"}, {"la", 1.2, "about"},
  };
  focus(QEvent::FocusIn, Qt::TabFocusReason);
  for (const Case& c : cases) {
    tabs->select("about", false, false);
    clock.advance(5);  // a pause before each case
    const QString keys = QString::fromLatin1(c.keys);
    for (int i = 0; i < keys.size(); ++i) {
      if (i > 0) clock.advance(c.gap);
      // The key code is the same for each letter; the text is what selects.
      key(Qt::Key_A, keys.mid(i, 1));
    }
    EXPECT_EQ(tabs->selectedID(), std::string(c.wanted)) << c.keys << " " << c.gap << " s apart";
  }
}

TEST_F(Sidebar, TheIndicatorSlidesOnASpringOrFadesUnderReduceMotion) {
  const QRectF first = *tabs->selectedPlateRect();
  EXPECT_EQ(tabs->indicatorFrame(), first) << "the first placement jumps";
  tabs->userSelectRow(1);
  const QRectF target = *tabs->selectedPlateRect();
  clock.advance(0.05);
  // Shortly after the start the frame must lie strictly between the two rows, which rules out a
  // jump in either direction.
  const QRectF mid = tabs->indicatorFrame();
  EXPECT_GT(mid.y(), first.y());
  EXPECT_LT(mid.y(), target.y());
  clock.advance(1);
  EXPECT_EQ(tabs->indicatorFrame(), target);
  EXPECT_EQ(tabs->lightStep(1), 2);

  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  tabs->userSelectRow(3);
  // Under reduced motion the indicator is at its new row at once but fully transparent, and it
  // then fades in where it stands.
  EXPECT_EQ(tabs->indicatorFrame(), *tabs->selectedPlateRect());
  EXPECT_EQ(tabs->indicatorOpacity(), 0);
  clock.advance(0.075);
  EXPECT_GT(tabs->indicatorOpacity(), 0.5);
}

TEST_F(Sidebar, GlyphsLightInTwoStepsAndFocusOrContrastBorderTheIndicator) {
  // Going to row 1 and back makes row 0 light up anew, so its first step can be seen. The second
  // follows after about two frames of 1/60 s, and by then row 1 is dark.
  tabs->userSelectRow(1);
  tabs->userSelectRow(0);
  EXPECT_EQ(tabs->lightStep(0), 1);
  clock.advance(0.034);
  EXPECT_EQ(tabs->lightStep(0), 2);
  EXPECT_EQ(tabs->lightStep(1), 0);

  EXPECT_EQ(tabs->indicatorBorder().second, 0);
  tabs->setFocusedForTesting(true);
  EXPECT_EQ(tabs->indicatorBorder(), (std::pair<std::optional<QuillColor>, double>{Quill::Color::focus, 2}));
  // Focus is taken away again before the contrast option is set, so the border of width 1 comes
  // from contrast alone and not from the focus border of width 2.
  tabs->setFocusedForTesting(false);
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  EXPECT_EQ(tabs->indicatorBorder(), (std::pair<std::optional<QuillColor>, double>{Quill::Color::strokeHC, 1}));
}
