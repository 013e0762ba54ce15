/*
 * Builds small slot models with fixed scales and labels, and a fixture that puts a sentence into a
 * window and finds its token widgets. A test hands a sentence to show, fetches a token with
 * tokenAt and moves time with advance, which also runs the posted events. The window owns the
 * widgets and view only points into it, so a second show ends the earlier token pointers.
 */
#pragma once

// A shown offscreen window holding one sentence view, on the virtual clock.

#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

inline std::shared_ptr<InlineNumber> minutes(double value, std::string label = "Minutes") {
  // Steps are 15 up to 60, 30 up to 240 and 60 up to 720: from 60 the next value is 90 and the one
  // before is 45.
  return std::make_shared<InlineNumber>(value, InlineScale({15, 720}, {{60, 15}, {240, 30}, {720, 60}}),
                                        std::move(label), [](double v) { return InlineNumber::plain(v) + " min"; });
}

inline std::shared_ptr<InlineNumber> count(double value, double lower = 0, double upper = 10) {
  return std::make_shared<InlineNumber>(value, InlineScale({lower, upper}, 1.0), "Count",
                                        [](double v) { return InlineNumber::plain(v); });
}

inline std::shared_ptr<InlineChoice> choice(int index = 0) {
  return std::make_shared<InlineChoice>(std::vector<std::string>{"on", "off"}, index, "Mode");
}

inline std::shared_ptr<InlineList> lengths(std::vector<double> values) {
  return InlineList::make(
      std::move(values), {1, 6}, InlineScale({15, 720}, {{60, 15}, {240, 30}, {720, 60}}), "Lengths",
      [](double v) { return InlineNumber::plain(v); },
      [](int i, int n) { return "Length " + std::to_string(i + 1) + " of " + std::to_string(n); },
      [](double v) { return InlineNumber::plain(v) + "m"; }, nullptr, nullptr,
      [](const std::vector<std::string>& texts) {
        std::string s;
        for (std::size_t i = 0; i < texts.size(); ++i) s += (i ? ", " : "") + texts[i];
        return s;
      });
}

class SentenceFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    view = nullptr;
    window.reset();
    // Runs what the deleted widgets left behind while the application still exists.
    pump();
    QuillAccessibility::shared().setOverride(std::nullopt);
  }

  // Builds the view at a width inside a shown window (or a hidden one).
  InlineSentenceView* show(std::shared_ptr<InlineSentence> sentence, int width = 400, bool visible = true) {
    window = std::make_unique<QWidget>();
    window->resize(width + 40, 400);
    view = new InlineSentenceView(std::move(sentence), window.get());
    view->setGeometry(20, 20, width, 200);
    if (visible) window->show();
    pump();
    return view;
  }

  static void pump() {
    for (int i = 0; i < 3; ++i) {
      // processEvents alone may leave deleteLater objects waiting, so they are sent for
      // explicitly. Three rounds let one event post another.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  // Advances the virtual clock and lets the posted layout passes run.
  void advance(double seconds) {
    clock.advance(seconds);
    pump();
  }

  template <typename T>
  T* tokenAt(int slot, std::size_t index = 0) {
    auto all = view->tokens(slot);
    // Gives nullptr for a missing index and for a token of another type.
    return index < all.size() ? qobject_cast<T*>(all[index]) : nullptr;
  }

  std::vector<QString> words() const {
    std::vector<QString> result;
    for (const auto& w : view->placedWords())
      if (w.alpha > 0.5) result.push_back(w.text);
    return result;
  }

  // Declared first, so it is built before the window and destroyed after it.
  QtAppFirst app;
  VirtualTimers clock;
  std::unique_ptr<QWidget> window;
  InlineSentenceView* view = nullptr;
};
