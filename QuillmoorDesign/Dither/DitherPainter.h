#pragma once

// Cell-raster decorations painted straight into a view's painter: floors,
// fades, dotted hairlines and multi-tone sheens. Columns always follow a grid
// anchored to the window, so neighbouring views line up cell for cell.

#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Dither.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <variant>
#include <optional>
#include <vector>

namespace DitherPainter {

enum class RowAnchor { window, top, bottom };
enum class Edge { top, bottom, leading, trailing };

// Column, row and the cell's relative position in the rect; answers a tone index or none.
using ToneFunction = std::function<std::optional<int>(int column, int row, QPointF relative)>;

// The cells of each tone, in the view's coordinates, as paintTones decides them.
std::vector<std::vector<QRectF>> cellsByTone(const QRectF& rect, const QuillView& view, int toneCount, double cell,
                                             RowAnchor anchor, const std::optional<QPainterPath>& clip,
                                             const ToneFunction& tone, double deviceScale = 1.0);

// Paints with one fill call per tone; nothing without a painter.
void paintTones(QPainter* painter, const QRectF& rect, const QuillView& view, const std::vector<QuillColor>& tones,
                double cell, RowAnchor anchor, const std::optional<QPainterPath>& clip, const ToneFunction& tone);
void paint(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, double cell,
           RowAnchor anchor, const std::optional<QPainterPath>& clip,
           const std::function<bool(int, int, QPointF)>& isOn);
void fill(QPainter* painter, const QRectF& rect, const QuillView& view, const DitherMask& mask, QuillColor color,
          double cell, RowAnchor anchor, const std::optional<QPainterPath>& clip = std::nullopt);
// A floor band along the visual bottom, kept a cell away from keepClear.
void floor(QPainter* painter, const QRectF& rect, const QuillView& view, const DitherMask& mask, QuillColor color,
           double cell, const std::optional<QPainterPath>& clip = std::nullopt,
           std::optional<QRectF> keepClear = std::nullopt);
// The floor's band rect (none when shorter than a cell).
std::optional<QRectF> floorBand(const QRectF& rect, const QuillView& view, const DitherMask& mask, double cell,
                                std::optional<QRectF> keepClear);
void fade(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, Edge from,
          float startCoverage, float endCoverage, double cell, const std::optional<QPainterPath>& clip = std::nullopt);
double fadeCoverage(Edge from, QPointF relative, float startCoverage, float endCoverage);
// Dots of 3-pt cells through the middle of rect; a solid 1-pt line under increase contrast.
void dottedHairline(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, bool vertical);
double smoothstep(double t);

}  // namespace DitherPainter

// Fills its bounds with one painter content; clicks pass through it.
class DitherFillView : public QuillView {
  Q_OBJECT

 public:
  struct Mask {
    DitherMask mask;
    DitherPainter::RowAnchor anchor;
  };
  struct Fade {
    DitherPainter::Edge from;
    float start;
    float end;
  };
  struct DottedHairline {
    bool vertical;
  };
  using Content = std::variant<Mask, Fade, DottedHairline>;

  DitherFillView(Content content, QuillColor color, double cell, QWidget* parent = nullptr);

  const Content& content() const { return content_; }
  QuillColor color() const { return color_; }
  double cell() const { return cell_; }
  void setContent(Content content);
  void setColor(QuillColor color);
  void setCell(double cell);

  bool isFlipped() const override { return true; }

 protected:
  void draw(QPainter& painter) override;

 private:
  Content content_;
  QuillColor color_;
  double cell_;
};
