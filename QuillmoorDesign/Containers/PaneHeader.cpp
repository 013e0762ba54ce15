/*
 * Draws large titles and the pane header built on one. In the label, relayout() breaks the text
 * into lines, measures them and drops the cached glyph outlines; draw() rebuilds the outlines when
 * they are gone and fills each line with the moving band, the dithered sheen or plain colour. The
 * sweep is a small state machine: a timer advances sweepStep_, and draw() derives the band's
 * position from that step alone. The header stacks title and subtitle and pads its bottom edge to
 * the grid.
 */
#include "QuillmoorDesign/Containers/PaneHeader.h"

#include "QuillmoorDesign/Containers/FormRow.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Type/LineBreaking.h"
#include "QuillmoorTokens/Dither.h"
#include "QuillmoorTokens/Localize.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRawFont>
#include <QResizeEvent>

#include <cmath>

namespace C = Quill::Color;

// Takes the text as it is to be shown; the key constructor, which localizes first, and verbatim()
// both end here. The trailing int is not read and just sets this signature apart.
QuillSheenLabel::QuillSheenLabel(QString text, const Quill::TextStyle& style, Quill::TextAlignment alignment,
                                 QWidget* parent, int)
    : QuillView(parent), string_(std::move(text)), style_(style), alignment_(alignment) {
  ax().isElement = true;
  ax().role = QuillAX::Role::staticText;
  relayout();
}

QuillSheenLabel::QuillSheenLabel(const std::string& key, const Quill::TextStyle& style, Quill::TextAlignment alignment,
                                 QWidget* parent)
    : QuillSheenLabel(QString::fromStdString(Quill::localize(key)), style, alignment, parent, 0) {}

QuillSheenLabel* QuillSheenLabel::verbatim(const QString& text, const Quill::TextStyle& style,
                                           Quill::TextAlignment alignment) {
  return new QuillSheenLabel(text, style, alignment, nullptr, 0);
}

QuillSheenLabel::~QuillSheenLabel() = default;

void QuillSheenLabel::setText(const QString& text) {
  string_ = text;
  relayout();
}
void QuillSheenLabel::setStyle(const Quill::TextStyle& style) {
  style_ = style;
  relayout();
}
void QuillSheenLabel::setAlignment(Quill::TextAlignment alignment) {
  alignment_ = alignment;
  relayout();
}
void QuillSheenLabel::setPreferredMaxLayoutWidth(double width) {
  preferredMaxLayoutWidth_ = width;
  relayout();
}
void QuillSheenLabel::setRestsSolid(bool on) {
  restsSolid_ = on;
  update();
}

// A height set by the style wins. Otherwise the font's own height is rounded up, so 30.3 becomes
// 31.
double QuillSheenLabel::lineHeight() const {
  if (style_.lineHeight) return *style_.lineHeight;
  const QFontMetricsF m(style_.font());
  return std::ceil(m.ascent() + m.descent() + m.leading());
}

// Centres the font's ascent and descent in the line. With a line height of 36, ascent 28 and
// descent 6, the baseline sits at 28 + (36 - 34) / 2 = 29 below the line's top.
double QuillSheenLabel::ascentInLine() const {
  const QFontMetricsF m(style_.font());
  return m.ascent() + (lineHeight() - (m.ascent() + m.descent())) / 2;
}

// Changes to text, style, alignment or wrap width have to pass through here, since lines_,
// measuredSize_ and the glyph outlines all derive from them. Assistive technology gets the text as
// given, not the transformed one that is drawn.
void QuillSheenLabel::relayout() {
  ++layoutPasses_;
  ax().label = string_;
  ax().value = string_;
  setAccessibleName(string_);
  QFont font = style_.font();
  // Tracking is stored relative to the font size: -0.02 at size 40 gives -0.8 points between
  // letters.
  font.setLetterSpacing(QFont::AbsoluteSpacing, style_.size * style_.trackingEm);
  layout_ = std::make_unique<QTextLayout>(style_.transform(string_), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout_->setTextOption(option);
  // A width of 0 means no limit yet, so the text wraps at no width until one is set or the first
  // resize supplies it.
  const double width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 1e7;
  lines_.clear();
  // Clearing matters even if the line count stays the same: draw() detects stale outlines by
  // comparing sizes and would otherwise keep painting the old letters.
  glyphPaths_.clear();
  Quill::Text::breakLines(*layout_, width, alignment_ == Quill::TextAlignment::center,
                          [](QTextLine& line, int) { line.setPosition(QPointF(0, 0)); });
  for (int i = 0; i < layout_->lineCount(); ++i) lines_.push_back(i);
  if (lines_.empty()) lines_.push_back(-1);  // an empty text is one empty line
  double w = 0;
  // The tiny subtraction keeps floating-point noise from adding a point: 120.0000000001 measures
  // 120, not 121.
  for (int i : lines_)
    if (i >= 0) w = std::max(w, std::ceil(layout_->lineAt(i).naturalTextWidth() - 1e-9));
  measuredSize_ = QSizeF(w, lineHeight() * lines_.size());
  invalidateIntrinsicContentSize();
  update();
}

void QuillSheenLabel::frameWidthDidChange(double width) {
  // Relayout can lead to another resize; one that brings the same width stops here instead of
  // wrapping again.
  if (width > 0 && std::abs(width - preferredMaxLayoutWidth_) > 0.5) {
    preferredMaxLayoutWidth_ = width;
    relayout();
  }
}

void QuillSheenLabel::resizeEvent(QResizeEvent* event) {
  QuillView::resizeEvent(event);
  frameWidthDidChange(event->size().width());
}

// Size and ink must both qualify, and a title that rests solid has no sheen at all, so the sheen
// and the sweep exclude each other. At size 28, below the minimum of 30, the title is plain.
bool QuillSheenLabel::usesSheen() const {
  return !restsSolid_ && !QuillAccessibility::shared().increaseContrast() && style_.size >= minimumSheenSize &&
         style_.ink == Quill::Ink::displaySheen;
}

bool QuillSheenLabel::showsMotionDither() const { return restsSolid_ && sweepStep_ && MotionDither::enabled(); }

double QuillSheenLabel::lineX(int line, double W) const {
  const int index = lines_.at(static_cast<std::size_t>(line));
  const double w = index >= 0 ? layout_->lineAt(index).naturalTextWidth() : 0;
  switch (alignment_) {
    case Quill::TextAlignment::right: return W - w;
    case Quill::TextAlignment::center: return std::trunc((W - w) / 2);
    case Quill::TextAlignment::natural: return layoutDirection() == Qt::RightToLeft ? W - w : 0;
    default: return 0;
  }
}

// The band is half the label wide and its centre moves by 0.3 W per step. With W = 200, step 0
// spans -100 to 0, just outside the left edge, step 2 spans 20 to 120 and the last step, 4, spans
// 140 to 240.
std::pair<double, double> QuillSheenLabel::sweepBand(int k, double W) {
  const double c = W * (1.5 * k / 5 - 0.25);
  return {c - W / 4, c + W / 4};
}

// Gives 8, 10 or 12 points, in each case a whole number of 2-point sweep cells. W = 40 gives 8, W
// = 72 gives 10 and W = 200 gives 12.
double QuillSheenLabel::sweepFringe(double W) {
  const double f = std::floor(W * 0.15 * 0.5);
  return f < 6 ? 2 * std::max(f, 4.0) : 12;
}

void QuillSheenLabel::draw(QPainter& p) {
  const double W = width(), L = lineHeight(), A = ascentInLine();
  const bool sheen = usesSheen();
  const QuillColor color = style_.color;
  // relayout() leaves at least one entry in lines_, so outlines it has cleared differ in count
  // here and are rebuilt once, then reused for the following frames.
  if (glyphPaths_.size() != lines_.size()) {
    glyphPaths_.assign(lines_.size(), QPainterPath());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i] < 0) continue;
      for (const QGlyphRun& run : layout_->lineAt(lines_[i]).glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        for (int g = 0; g < indexes.size(); ++g) glyphPaths_[i].addPath(raw.pathForGlyph(indexes[g]).translated(positions[g]));
      }
    }
  }
  for (int i = 0; i < lineCount(); ++i) {
    const int index = lines_[static_cast<std::size_t>(i)];
    if (index < 0) continue;
    QTextLine line = layout_->lineAt(index);
    const double top = L * i;
    // Glyph positions already include the line's own ascent, so it is taken off again to put the
    // baseline at top + A. With L = 36, A = 29 and an ascent of 28, the third line gets y = 72 +
    // 29 - 28 = 73.
    const QPointF origin(lineX(i, W), top + A - line.ascent());
    p.save();
    // The glyph shapes, for the sheen and the sweep to fill.
    const QPainterPath glyphs = glyphPaths_[static_cast<std::size_t>(i)].translated(origin);
    const QRectF box(0, top, W, L);
    if (restsSolid_ && sweepStep_) {
      p.setClipPath(glyphs);
      // The resting colour goes down first, so letters outside the band look as they do without a
      // sweep.
      p.fillRect(box, color.toQColor());
      const auto [a, b] = sweepBand(*sweepStep_, W);
      if (!MotionDither::enabled()) {
        QLinearGradient g(a, 0, b, 0);
        g.setColorAt(0, color.toQColor());
        g.setColorAt(0.2, C::light.toQColor());
        g.setColorAt(0.5, C::ice.toQColor());
        g.setColorAt(0.8, C::light.toQColor());
        g.setColorAt(1, color.toQColor());
        p.fillRect(QRectF(a, top, b - a, L), g);
      } else {
        const double F = sweepFringe(W);
        QLinearGradient g(a + F, 0, b - F, 0);
        g.setColorAt(0, C::light.toQColor());
        g.setColorAt(0.5, C::ice.toQColor());
        g.setColorAt(1, C::light.toQColor());
        // In a very narrow label the two fringes would overlap: W = 24 gives a band of 12 and
        // fringes of 8. The width is then held at 0, and the core below shrinks to a single point
        // in the same way.
        p.fillRect(QRectF(a + F, top, std::max(b - a - 2 * F, 0.0), L), g);
        const MotionDither::Range core{a + F, std::max(a + F, b - F)};
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const QRectF& fringe : {QRectF(a - 2, top - 2, F + 4, L + 4), QRectF(b - F - 2, top - 2, F + 4, L + 4)})
          for (const QRectF& cell : MotionDither::cells(fringe, windowOrigin(), true, sweepCell,
                                                        [&](double x) { return MotionDither::bandCoverage(x, core, F); }))
            p.fillRect(cell, C::light.toQColor());
      }
    } else if (sheen) {
      p.setClipPath(glyphs);
      const double size = style_.size;
      DitherPainter::paintTones(&p, QRectF(-3, top, W + 6, L + 3), *this, SheenProfile::tones(), 3,
                                DitherPainter::RowAnchor::top, std::nullopt, [&](int c, int r, QPointF) {
                                  // t is the height of the row's centre relative to the baseline,
                                  // in units of the font size, and is negative above it. With A =
                                  // 29 and size 40, row 0 gives (1.5 - 29) / 40, about -0.69.
                                  // Measuring from the baseline gives every line of a title the
                                  // same shading.
                                  const double t = (3 * (r + 0.5) - A) / size;
                                  return std::optional<int>(SheenProfile::toneIndex(SheenProfile::value(t),
                                                                                    Bayer8::threshold(c, r), 3));
                                });
    } else {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.fillPath(glyphs, color.toQColor());
    }
    p.restore();
  }
}

// Shows step 0 at once, then moves on every 0.333 / 5 seconds through steps 1 to 4; the fifth tick
// ends the sweep. With reduced motion or increased contrast it does not start, though a sweep
// already running is still stopped. The band is visible just on a label that rests solid.
void QuillSheenLabel::playSweep() {
  stopSweep();
  const auto& a11y = QuillAccessibility::shared();
  if (a11y.reduceMotion() || a11y.increaseContrast()) return;
  sweepStep_ = 0;
  update();
  QPointer<QuillSheenLabel> self(this);
  sweepTimer_ = Quill::makeRepeatingTimer(sweepDuration / sweepSteps, [self] {
    if (!self || !self->sweepStep_) {
      if (self) self->sweepTimer_.reset();
      return;
    }
    const int next = *self->sweepStep_ + 1;
    if (next < sweepSteps) {
      self->sweepStep_ = next;
      self->update();
    } else {
      self->stopSweep();
    }
  });
}

void QuillSheenLabel::stopSweep() {
  sweepTimer_.reset();
  if (sweepStep_) {
    sweepStep_.reset();
    update();
  }
}

// Holds the label at one step, with no timer to move it on; an empty step returns it to rest.
// Unlike playSweep, it does not consult the accessibility settings.
void QuillSheenLabel::setSweepStep(std::optional<int> step) {
  sweepTimer_.reset();
  sweepStep_ = step;
  update();
}

QuillPaneHeader::QuillPaneHeader(const std::string& titleKey, std::optional<std::string> subtitleKey, QWidget* parent)
    : QuillView(parent) {
  titleLabel_ = new QuillSheenLabel(titleKey, Quill::TextStyle::display, Quill::TextAlignment::natural);
  // Needed for playSweep() to show anything, since draw() paints the band just for titles that
  // rest solid.
  titleLabel_->setRestsSolid(true);
  titleLabel_->setObjectName("paneTitle");
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(3);
  stack_->addWidget(titleLabel_);
  if (subtitleKey) {
    subtitleLabel_ = new QuillLabel(QString::fromStdString(Quill::localize(*subtitleKey)), Quill::TextStyle::secondary,
                                    std::nullopt, Quill::TextAlignment::natural, true);
    stack_->addWidget(subtitleLabel_);
  }
}

void QuillPaneHeader::layout() {
  // The hint includes the padding from an earlier pass, which has to come off first or it would be
  // counted as content. A hint of 62 with 2 of padding is measured as 60.
  const double h = stack_->sizeHint().height() - stack_->contentsMargins().bottom();
  const double pad = gridPadding(h);
  // New margins cause another layout pass; an unchanged padding ends the cycle here.
  if (std::abs(pad - gridPad_) > 0.01) {
    gridPad_ = pad;
    stack_->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(pad)));
  }
}

void QuillPaneHeader::announce() { QuillAX::announce(titleLabel_, titleLabel_->string(), 90); }
