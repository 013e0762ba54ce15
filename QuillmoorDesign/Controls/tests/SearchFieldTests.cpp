/*
 * Drives a search field inside a shown, active window through real key, mouse and focus events.
 * Typed text reaches the inner field, and the outer view reports it through onChange, which the
 * fixture records in order. Focus changes go through the event loop, so tests process events
 * before they look at the focus.
 */
#include "QuillmoorDesign/Controls/QuillSearchField.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

class SearchField : public ::testing::Test {
 protected:
  // A widget takes the keyboard focus only in the active window, so the window is shown, made
  // active and given a turn of the event loop before any test starts. It also owns the search
  // field.
  void SetUp() override {
    window.resize(300, 60);
    search = new QuillSearchField("Search modules", &window);
    search->onChange = [this](const QString& t) { changes.push_back(t); };
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
  }
  // Sends one press per character, with the character in the event's text and no key code, so
  // onChange can be checked letter by letter.
  void type(const QString& text) {
    for (QChar c : text) {
      QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(search->field(), &e);
    }
  }
  void escape() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(search->field(), &e);
  }
  QtAppFirst app;
  QWidget window;
  QuillSearchField* search = nullptr;
  std::vector<QString> changes;
};

}  // namespace

// Setting the value from code is silent. Typing and clear() count as the user's doing and report
// the new text, which is empty after a clear.
TEST_F(SearchField, OnlyTheUserChangesTheTextThroughOnChange) {
  search->setStringValue("sleep");
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(search->clearShown());
  EXPECT_FALSE(search->hintShown());
  // Empties the field first, so the typed letters give "a" and "ab" and not "sleepa".
  search->setStringValue("");
  type("ab");
  EXPECT_EQ(changes, (std::vector<QString>{"a", "ab"}));
  search->clear();
  EXPECT_EQ(changes.back(), "");
  EXPECT_FALSE(search->clearShown());
}

TEST_F(SearchField, EscapeEmptiesThenLeaves) {
  search->focus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(search->isFocused());
  EXPECT_FALSE(search->hintShown()) << "focused and empty: no hint";
  type("x");
  // The first Escape finds text, empties it and keeps the focus. The second finds nothing to empty
  // and gives the focus up, which brings the hint back.
  escape();
  EXPECT_EQ(search->stringValue(), "");
  EXPECT_EQ(changes.back(), "");
  EXPECT_TRUE(search->isFocused());
  escape();
  QCoreApplication::processEvents();
  EXPECT_FALSE(search->isFocused());
  EXPECT_TRUE(search->hintShown());
}

// The hint names the find shortcut as this platform's keyboard shows it.
TEST_F(SearchField, TheHintShowsThisPlatformsFindShortcut) {
  EXPECT_EQ(QuillSearchField::shortcutHint(), "Ctrl+F");
  bool shown = false;
  for (auto* label : search->findChildren<QuillLabel*>()) shown = shown || label->string() == "Ctrl+F";
  EXPECT_TRUE(shown);
}

TEST_F(SearchField, TheResultShowsOnlyWithAQuery) {
  // The text is kept while hidden: no query is set yet, and the later query shows it without a
  // second call.
  search->setResultText(QString("3 modules"));
  EXPECT_FALSE(search->resultShown());
  search->setStringValue("s");
  EXPECT_TRUE(search->resultShown());
  EXPECT_EQ(search->resultLabel()->string(), "3 modules");
  // The query is still "s" here, so it is the empty result that hides the label and clears the
  // description.
  search->setResultText(QString(""));
  EXPECT_FALSE(search->resultShown());
  EXPECT_EQ(search->field()->accessibleDescription(), "");
}

TEST_F(SearchField, HoverClicksAndCursors) {
  // The resting colour is wanted first, so any focus the field got with the window is dropped.
  search->field()->clearFocus();
  QCoreApplication::processEvents();
  search->sendMouseExited();  // the pointer may rest over the new window
  EXPECT_EQ(search->pillColor(), Quill::Color::s1);
  search->sendMouseEntered();
  EXPECT_EQ(search->pillColor(), Quill::Color::s2);
  search->clearButton()->sendMouseEntered();
  EXPECT_EQ(search->clearButton()->discColor(), QuillSegmentedControl::s4);

  // The press goes to the outer view, beside the text field, and must still lead to the focus.
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(14, 15), search->mapToGlobal(QPointF(14, 15)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(search, &down);  // on the magnifier
  QCoreApplication::processEvents();
  EXPECT_TRUE(search->isFocused());

  search->setStringValue("q");
  const auto& rects = search->cursorRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].cursor, Qt::IBeamCursor);
  // The I-beam area stops where the clear button begins, so the two do not overlap.
  EXPECT_EQ(rects[0].rect.right(), search->clearButton()->x());
}
