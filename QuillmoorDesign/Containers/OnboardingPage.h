#pragma once

// Paged flows: one page (illustration, sheen title, lede, content in a
// column of limited width), the row of pips that shows the current page, and
// the footer with the pips and Back / Continue.

#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Motion.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSpacerItem;

class QuillOnboardingPage : public QuillView {
  Q_OBJECT

 public:
  QuillOnboardingPage(const std::string& titleKey, std::optional<std::string> ledeKey, QWidget* illustration,
                      QWidget* content, Quill::TextAlignment alignment, QWidget* parent = nullptr);

  QWidget* illustration() const { return illustration_; }
  QuillSheenLabel* titleLabel() const { return titleLabel_; }
  QuillLabel* ledeLabel() const { return ledeLabel_; }
  QWidget* content() const { return content_; }
  bool isFlipped() const override { return true; }

  // The space kept after one of the stacked views (0 for the last one or a
  // view that is not stacked); setting it lays the stack out again.
  double customSpacing(QWidget* after) const;
  void setCustomSpacing(double spacing, QWidget* after);

 private:
  struct Gap {
    QWidget* after;
    QSpacerItem* spacer;
    double value;
  };
  std::vector<Gap> gaps_;
  QWidget* illustration_;
  QuillSheenLabel* titleLabel_;
  QuillLabel* ledeLabel_ = nullptr;
  QWidget* content_;
};

class QuillPageIndicator : public QuillView {
  Q_OBJECT

 public:
  QuillPageIndicator(int count, int current, QWidget* parent = nullptr);

  int count() const { return count_; }
  void setCount(int count);
  int current() const { return current_; }
  void setCurrent(int index, bool animated);
  std::function<QString(int page, int count)> accessibilityValueText() const { return valueText_; }
  void setAccessibilityValueText(std::function<QString(int, int)> text);

  struct Pip {
    double x;
    double width;
    QuillColor color;
  };
  std::vector<Pip> pips() const;

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;

 protected:
  void draw(QPainter& painter) override;

 private:
  void refreshValue();

  int count_;
  int current_;
  int previous_;
  SteppedValue progress_{1, Quill::Motion::Step{0.2, 3}};
  std::function<QString(int, int)> valueText_;
};

class QuillOnboardingFooter : public QuillView {
  Q_OBJECT

 public:
  QuillOnboardingFooter(int pages, const std::string& back, const std::string& continueTitle,
                        std::function<void()> backAction, std::function<void()> continueAction,
                        QWidget* parent = nullptr);

  QuillPageIndicator* pageIndicator() const { return indicator_; }
  QuillButton* backButton() const { return back_; }
  QuillButton* continueButton() const { return continue_; }
  bool isFlipped() const override { return true; }

 private:
  QuillPageIndicator* indicator_;
  QuillButton* back_;
  QuillButton* continue_;
};
