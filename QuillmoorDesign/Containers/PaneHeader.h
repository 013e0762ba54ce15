#pragma once

// Large titles: each line drawn solid, with the still dithered sheen, or (for
// a title that rests solid) with a bright band sweeping once across the
// letters in five steps. The pane header is such a title with a subtitle,
// on the 3-pt grid, and announces its title when a pane is shown.

#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/MotionDither.h"
#include "QuillmoorTokens/Timers.h"

#include <QBoxLayout>
#include <QPainterPath>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>

class QuillSheenLabel : public QuillView, public MotionDitherShowing {
  Q_OBJECT

 public:
  static constexpr double minimumSheenSize = 30;
  static constexpr int sweepSteps = 5;
  static constexpr double sweepDuration = 0.333;
  static constexpr double sweepCell = 2;

  QuillSheenLabel(const std::string& key, const Quill::TextStyle& style, Quill::TextAlignment alignment,
                  QWidget* parent = nullptr);
  static QuillSheenLabel* verbatim(const QString& text, const Quill::TextStyle& style, Quill::TextAlignment alignment);
  ~QuillSheenLabel() override;

  const QString& string() const { return string_; }
  const Quill::TextStyle& style() const { return style_; }
  void setText(const QString& text);
  void setStyle(const Quill::TextStyle& style);
  Quill::TextAlignment alignment() const { return alignment_; }
  void setAlignment(Quill::TextAlignment alignment);
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double width);
  bool restsSolid() const { return restsSolid_; }
  void setRestsSolid(bool on);
  std::optional<int> sweepStep() const { return sweepStep_; }
  void playSweep();
  void stopSweep();
  void setSweepStep(std::optional<int> step);
  bool showsMotionDither() const override;

  // Follows a new frame width (re-wraps past half a point).
  void frameWidthDidChange(double width);
  bool usesSheen() const;
  int lineCount() const { return static_cast<int>(lines_.size()); }
  double lineHeight() const;
  // x of a line's start in a frame `width` wide.
  double lineX(int line, double width) const;
  int layoutPasses() const { return layoutPasses_; }
  // The band's span and dither fringe for a step in a label `width` wide.
  static std::pair<double, double> sweepBand(int step, double width);
  static double sweepFringe(double width);

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return measuredSize_; }

 protected:
  void draw(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QuillSheenLabel(QString text, const Quill::TextStyle& style, Quill::TextAlignment alignment, QWidget* parent, int);
  void relayout();
  double ascentInLine() const;

  QString string_;
  Quill::TextStyle style_;
  Quill::TextAlignment alignment_;
  double preferredMaxLayoutWidth_ = 0;
  bool restsSolid_ = false;
  std::optional<int> sweepStep_;
  std::unique_ptr<Quill::RepeatingTimer> sweepTimer_;
  std::unique_ptr<QTextLayout> layout_;
  std::vector<int> lines_;  // line indices into layout_
  // Each line's glyph outlines at its own origin, made at the first paint
  // after a layout: the sheen and the sweep clip to them on every frame.
  std::vector<QPainterPath> glyphPaths_;
  QSizeF measuredSize_;
  int layoutPasses_ = 0;
};

class QuillPaneHeader : public QuillView {
  Q_OBJECT

 public:
  QuillPaneHeader(const std::string& titleKey, std::optional<std::string> subtitleKey, QWidget* parent = nullptr);

  QuillSheenLabel* titleLabel() const { return titleLabel_; }
  QuillLabel* subtitleLabel() const { return subtitleLabel_; }
  double gridPad() const { return gridPad_; }
  void playSweep() { titleLabel_->playSweep(); }
  // Asks assistive technology to speak the title, high priority.
  void announce();

  bool isFlipped() const override { return true; }

 protected:
  void layout() override;

 private:
  QuillSheenLabel* titleLabel_;
  QuillLabel* subtitleLabel_ = nullptr;
  QVBoxLayout* stack_;
  double gridPad_ = 0;
};
