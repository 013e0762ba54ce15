#pragma once

// One settings sentence as a paragraph: the template's words set in a text
// style, every slot shown by one or more tokens standing in the line. It
// wraps to its width; a token that changes width pushes the words after it
// frame by frame; while a token is held the rest of the paragraph stays
// frozen, and when the hold ends the words glide and cross-fade to their new
// places. The first sentence a user meets shows a one-time tip.

#include "QuillmoorDesign/Inline/InlineCoach.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineChoiceTokens.h"
#include "QuillmoorDesign/Inline/Views/InlineCoachView.h"
#include "QuillmoorDesign/Inline/Views/InlineNumberTokenView.h"
#include "QuillmoorDesign/Inline/Views/InlineSupport.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class InlineSentenceView final : public QuillView {
  Q_OBJECT

 public:
  static constexpr double lineHeight = 24;
  static constexpr double plateHeight = 20;

  explicit InlineSentenceView(std::shared_ptr<InlineSentence> sentence, QWidget* parent = nullptr);
  ~InlineSentenceView() override;

  const std::shared_ptr<InlineSentence>& sentence() const { return sentence_; }

  const Quill::TextStyle& textStyle() const { return textStyle_; }
  void setTextStyle(const Quill::TextStyle& style);
  const QuillColor& textColor() const { return textColor_; }
  // The words take the colour when they are next built (the next layout pass).
  void setTextColor(const QuillColor& color);

  // The one-time tip: read when the tip is built.
  std::optional<QString> coachText;
  std::optional<QString> coachFlipText;
  QString coachTitle = QStringLiteral("Tip");
  QString coachDismissLabel = QStringLiteral("Dismiss");
  std::shared_ptr<Preferences::Defaults> coachDefaults;
  QPointer<QWidget> coachHost;
  InlineCoachView* coach() const { return coach_; }
  bool pendingCoach() const { return pendingCoach_; }
  void showCoach(bool animated);
  void dismissCoach();
  void positionCoach();

  bool animatesOffscreen() const { return animatesOffscreen_; }
  void setAnimatesOffscreen(bool animates);

  double heightForWidthF(double width);
  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The hold protocol of the tokens.
  void hold(InlineTokenView* token);
  void release(InlineTokenView* token, bool animated, std::function<void()> completion);

  std::vector<InlineTokenView*> tokens(int slot) const;
  std::vector<InlineTokenView*> allTokens() const;
  InlineTokenView* firstKeyToken() const;
  std::vector<InlineTokenView*> accessibilityChildren() const { return allTokens(); }

  // What is on screen, for drawing and tests.
  struct PlacedWord {
    QString text;
    QRectF rect;
    double alpha = 1;
  };
  const std::vector<PlacedWord>& placedWords() const { return placedWords_; }
  double laidOutWidth() const { return laidOutWidth_; }
  double laidOutHeight() const { return laidOutHeight_; }
  bool isFrozen() const { return frozen_.has_value(); }
  InlineTokenView* holder() const { return holder_; }
  bool isReflowing() const { return reflow_.has_value(); }
  double reflowProgress() const { return reflowProgress_; }
  std::vector<InlineTokenView*> leavingTokens() const;

  // Measures at a width; with apply, places the words and tokens.
  double measure(bool apply, double width);
  void markStale();

 protected:
  void layout() override;
  void draw(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  void accessibilityOptionsDidChange() override;
  void viewDidMoveToWindow() override;

 private:
  struct Atom {
    QString word;
    double width = 0;
    InlineTokenView* token = nullptr;
  };
  struct Run {
    double gap = 0;
    std::vector<Atom> atoms;
  };
  struct Layout {
    std::vector<std::pair<QString, QRectF>> words;
    std::map<InlineTokenView*, QRectF> plates;
    double height = 0;
  };
  struct Frozen {
    double width = 0;
    Layout layout;
  };
  struct PlacedAtom {
    Atom atom;
    QRectF rect;
  };

  void buildTokens();
  std::vector<Run> buildRuns();
  void applyPlaced(const std::vector<PlacedAtom>& placed);
  void applyFrozen();
  void placeToken(InlineTokenView* token, QRectF rect);
  Layout snapshot() const;
  void finishReflow();
  void valuesChanged();
  void syncLists(bool animated);
  void syncList(const std::shared_ptr<InlineList>& list, bool animated);
  void syncPicks(const std::shared_ptr<InlinePickList>& list, bool animated);
  void finishLeaving(InlineTokenView* token);
  void adopt(InlineTokenView* token);
  void chainKeyViews();
  QAbstractScrollArea* enclosingScrollArea() const;
  std::vector<std::pair<InlineCoachView::Gesture, QString>> coachLines() const;
  InlineTokenView* coachAnchor() const;
  void startCoachTracking();
  void stopCoachTracking();

  std::shared_ptr<InlineSentence> sentence_;
  Quill::TextStyle textStyle_ = Quill::TextStyle::body;
  QuillColor textColor_ = Quill::Color::textDim;
  QuillColor builtColor_ = Quill::Color::textDim;
  QPointer<InlineCoachView> coach_;
  bool animatesOffscreen_ = false;
  std::vector<std::pair<std::weak_ptr<InlineValue>, int>> observerKeys_;
  std::map<int, InlineTokenView*> singleTokens_;
  std::map<const InlineList*, std::vector<InlineNumberTokenView*>> chipTokens_;
  std::map<const InlineValue*, InlineTokenView*> pickTokens_;
  std::vector<QPointer<InlineTokenView>> leaving_;
  std::vector<PlacedWord> placedWords_;
  double laidOutWidth_ = -1;
  double laidOutHeight_ = 24;
  std::unique_ptr<Inline::OneShot> coachTimer_;
  std::unique_ptr<QObject> coachMonitor_;
  std::vector<std::unique_ptr<QObject>> coachObservers_;
  bool pendingCoach_ = false;
  std::unique_ptr<Inline::OneShot> pendingTimer_;
  std::optional<Frozen> frozen_;
  QPointer<InlineTokenView> holder_;
  std::optional<Layout> reflow_;
  double reflowProgress_ = 1;
  std::function<void()> reflowDone_;
  QuillTicker reflowTicker_;
};
