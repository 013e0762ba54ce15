/*
 * Works out which cells of a square grid are lit inside a rect and paints them as plain
 * rectangles. The fill, floor, fade and dotted hairline calls each reduce to a yes/no test per
 * cell, which paint turns into a single tone for paintTones, and cellsByTone does the geometry.
 * That geometry uses window coordinates with y growing upwards and converts back to the view's own
 * at the end. DitherFillView keeps one kind of content and passes it to the matching function when
 * drawn.
 */
#include "QuillmoorDesign/Dither/DitherPainter.h"

#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>
#include <cmath>

namespace DitherPainter {
namespace {

struct RowSpec {
  int index;
  double lower;  // window y of the row's lower edge
};

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

double smoothstep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

std::vector<std::vector<QRectF>> cellsByTone(const QRectF& rect, const QuillView& view, int toneCount, double cell,
                                             RowAnchor anchor, const std::optional<QPainterPath>& clip,
                                             const ToneFunction& tone, double deviceScale) {
  // A negative count is raised to 0 first, as its cast to size_t would ask for a huge vector.
  std::vector<std::vector<QRectF>> lists(static_cast<std::size_t>(std::max(toneCount, 0)));
  if (rect.width() <= 0 || rect.height() <= 0 || toneCount <= 0 || cell <= 0) return lists;
  const double s = std::max(std::abs(deviceScale), 1.0);
  const QPointF o = view.windowOrigin();
  const bool flipped = view.isFlipped();
  const double xL = o.x() + rect.left(), xR = o.x() + rect.right();
  // In a flipped view local y grows downwards, so it is subtracted from the origin: origin 100
  // with a rect from 0 to 30 gives yB = 70 and yT = 100.
  const double yB = flipped ? o.y() - rect.bottom() : o.y() + rect.top();
  const double yT = flipped ? o.y() - rect.top() : o.y() + rect.bottom();

  const int c0 = static_cast<int>(std::floor(xL / cell)), c1 = static_cast<int>(std::ceil(xR / cell));
  std::vector<RowSpec> rows;
  switch (anchor) {
    case RowAnchor::window: {
      // Row r spans -(r + 1) * cell to -r * cell, so indices grow downwards. With cell 3, yB 70
      // and yT 100, rows -34 to -24 are listed; row -34 spans 99 to 102 and is dropped below for
      // passing yT.
      const int r0 = static_cast<int>(std::floor(-yT / cell)), r1 = static_cast<int>(std::ceil(-yB / cell));
      for (int r = r0; r < r1; ++r) rows.push_back({r, -(r + 1) * cell});
      break;
    }
    case RowAnchor::top: {
      // The anchoring edge is put on a device pixel, so that rows start on a pixel boundary; row 0
      // is the topmost.
      const double top = roundAway(s * yT) / s;
      const int n = static_cast<int>(std::ceil((top - yB) / cell));
      for (int i = 0; i < n; ++i) rows.push_back({i, top - (i + 1) * cell});
      break;
    }
    case RowAnchor::bottom: {
      const double bottom = roundAway(s * yB) / s;
      const int n = static_cast<int>(std::ceil((yT - bottom) / cell));
      // The lowest row is -1 and the one above it -2, so indices still grow downwards as with the
      // other anchors, while the pattern stays fixed to the bottom edge.
      for (int i = 0; i < n; ++i) rows.push_back({-(i + 1), bottom + i * cell});
      break;
    }
  }
  const double w = std::max(rect.width(), 0.0001), h = std::max(rect.height(), 0.0001);
  constexpr double tol = 0.01;
  for (const RowSpec& row : rows) {
    for (int c = c0; c < c1; ++c) {
      const double left = c * cell;
      // Only whole cells are kept, never clipped ones; the tolerance absorbs floating-point error
      // at the edges.
      if (left < xL - tol || left + cell > xR + tol || row.lower < yB - tol || row.lower + cell > yT + tol) continue;
      // Taken at the cell's centre, with y running from 0 at the visual top to 1 at the bottom: in
      // a rect 30 wide, a first cell of 3 at its left edge has x = 1.5 / 30 = 0.05.
      const QPointF p((left + cell / 2 - xL) / w, (yT - (row.lower + cell / 2)) / h);
      const std::optional<int> t = tone(c, row.index, p);
      if (!t || *t < 0 || *t >= toneCount) continue;
      // A QRectF starts at its smallest y, which is the cell's upper edge in a flipped view and
      // its lower edge otherwise.
      const double y = flipped ? o.y() - (row.lower + cell) : row.lower - o.y();
      const QRectF r(left - o.x(), y, cell, cell);
      if (clip) {
        // The corners are tested slightly inwards, so a cell that merely touches the outline still
        // counts as inside. Only the four corners are tested, not the edges between them.
        const QRectF in = r.adjusted(0.05, 0.05, -0.05, -0.05);
        if (!clip->contains(in.topLeft()) || !clip->contains(in.topRight()) || !clip->contains(in.bottomLeft()) ||
            !clip->contains(in.bottomRight()))
          continue;
      }
      lists[static_cast<std::size_t>(*t)].push_back(r);
    }
  }
  return lists;
}

void paintTones(QPainter* painter, const QRectF& rect, const QuillView& view, const std::vector<QuillColor>& tones,
                double cell, RowAnchor anchor, const std::optional<QPainterPath>& clip, const ToneFunction& tone) {
  if (!painter) return;
  const double scale = painter->deviceTransform().m11();
  const auto lists = cellsByTone(rect, view, static_cast<int>(tones.size()), cell, anchor, clip, tone, scale);
  if (std::all_of(lists.begin(), lists.end(), [](const auto& l) { return l.empty(); })) return;
  painter->save();
  // Without antialiasing, adjoining cells meet without blended seams.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setClipRect(rect, Qt::IntersectClip);
  if (clip) painter->setClipPath(*clip, Qt::IntersectClip);
  painter->setPen(Qt::NoPen);
  for (std::size_t t = 0; t < lists.size(); ++t) {
    if (lists[t].empty()) continue;
    painter->setBrush(tones[t].toQColor());
    painter->drawRects(lists[t].data(), static_cast<int>(lists[t].size()));
  }
  painter->restore();
}

void paint(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, double cell,
           RowAnchor anchor, const std::optional<QPainterPath>& clip,
           const std::function<bool(int, int, QPointF)>& isOn) {
  paintTones(painter, rect, view, {color}, cell, anchor, clip,
             [&](int c, int r, QPointF p) -> std::optional<int> { return isOn(c, r, p) ? std::optional<int>(0) : std::nullopt; });
}

void fill(QPainter* painter, const QRectF& rect, const QuillView& view, const DitherMask& mask, QuillColor color,
          double cell, RowAnchor anchor, const std::optional<QPainterPath>& clip) {
  paint(painter, rect, view, color, cell, anchor, clip, [&](int c, int r, QPointF) { return mask.isOn(c, r); });
}

std::optional<QRectF> floorBand(const QRectF& rect, const QuillView& view, const DitherMask& mask, double cell,
                                std::optional<QRectF> keepClear) {
  double H = cell * mask.height;
  if (keepClear && keepClear->intersects(rect)) {
    // The clear zone is widened by a cell above and below, then the remaining height is cut to
    // whole cells. Flipped, with cell 3, rect bottom 100 and keepClear bottom 80, free is 100 - 83
    // = 17, which becomes 15.
    const QRectF grown = keepClear->adjusted(0, -cell, 0, cell);
    double free = view.isFlipped() ? rect.bottom() - grown.bottom() : grown.top() - rect.top();
    free = std::floor(std::max(free, 0.0) / cell) * cell;
    H = std::min(H, free);
  }
  if (H < cell) return std::nullopt;
  const double y = view.isFlipped() ? rect.bottom() - H : rect.top();
  return QRectF(rect.left(), y, rect.width(), H);
}

void floor(QPainter* painter, const QRectF& rect, const QuillView& view, const DitherMask& mask, QuillColor color,
           double cell, const std::optional<QPainterPath>& clip, std::optional<QRectF> keepClear) {
  if (auto band = floorBand(rect, view, mask, cell, keepClear))
    fill(painter, *band, view, mask, color, cell, RowAnchor::bottom, clip);
}

// Measures the distance from the chosen edge as 0 to 1 and eases between the two coverages. From
// 0.8 to 0, the middle gives 0.4, since smoothstep(0.5) is 0.5.
double fadeCoverage(Edge from, QPointF p, float startCoverage, float endCoverage) {
  double d = 0;
  switch (from) {
    case Edge::top: d = p.y(); break;
    case Edge::bottom: d = 1 - p.y(); break;
    case Edge::leading: d = p.x(); break;
    case Edge::trailing: d = 1 - p.x(); break;
  }
  d = std::clamp(d, 0.0, 1.0);
  return startCoverage + (endCoverage - startCoverage) * smoothstep(d);
}

void fade(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, Edge from,
          float startCoverage, float endCoverage, double cell, const std::optional<QPainterPath>& clip) {
  // Rows are counted from the edge the fade starts at when that is the bottom; the side edges use
  // the top.
  const RowAnchor anchor = from == Edge::bottom ? RowAnchor::bottom : RowAnchor::top;
  paint(painter, rect, view, color, cell, anchor, clip, [&](int c, int r, QPointF p) {
    return Bayer8::threshold(c, r) < fadeCoverage(from, p, startCoverage, endCoverage);
  });
}

void dottedHairline(QPainter* painter, const QRectF& rect, const QuillView& view, QuillColor color, bool vertical) {
  if (!painter) return;
  if (QuillAccessibility::shared().increaseContrast()) {
    QRectF line = vertical ? QRectF(rect.center().x() - 0.5, rect.top(), 1, rect.height())
                           : QRectF(rect.left(), rect.center().y() - 0.5, rect.width(), 1);
    // Every edge on the nearest device pixel.
    const double s = std::max(painter->deviceTransform().m11(), 1.0);
    const double l = std::round(line.left() * s) / s, t = std::round(line.top() * s) / s;
    const double r = std::round(line.right() * s) / s, b = std::round(line.bottom() * s) / s;
    painter->save();
    painter->fillRect(QRectF(QPointF(l, t), QPointF(r, b)), Quill::Color::strokeHC.toQColor());
    painter->restore();
    return;
  }
  if (vertical) {
    const double ox = view.windowOrigin().x();
    // Moves the strip onto the window's 3-pt columns so that it holds exactly one. With centre 10
    // and origin 7, floor(17 / 3) * 3 - 7 = 8, a strip from 8 to 11. Off the grid it would cover
    // two partial columns, and cellsByTone would drop both.
    const double x = std::floor((rect.center().x() + ox) / 3) * 3 - ox;
    paint(painter, QRectF(x, rect.top(), 3, rect.height()), view, color, 3, RowAnchor::window, std::nullopt,
          [](int, int r, QPointF) { return r % 2 == 0; });
  } else {
    paint(painter, QRectF(rect.left(), rect.center().y() - 1.5, rect.width(), 3), view, color, 3, RowAnchor::top,
          std::nullopt, [](int c, int, QPointF) { return c % 2 == 0; });
  }
}

}  // namespace DitherPainter

DitherFillView::DitherFillView(Content content, QuillColor color, double cell, QWidget* parent)
    : QuillView(parent), content_(std::move(content)), color_(color), cell_(cell) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks pass through
  ax().isElement = false;
}

void DitherFillView::setContent(Content content) {
  content_ = std::move(content);
  update();
}
void DitherFillView::setColor(QuillColor color) {
  color_ = color;
  update();
}
void DitherFillView::setCell(double cell) {
  cell_ = cell;
  update();
}

// Exactly one branch matches, as get_if gives null for the other alternatives. The hairline has
// its own 3-pt cells, so cell_ has no effect on it.
void DitherFillView::draw(QPainter& painter) {
  const QRectF b = bounds();
  if (auto* m = std::get_if<Mask>(&content_)) {
    DitherPainter::fill(&painter, b, *this, m->mask, color_, cell_, m->anchor);
  } else if (auto* f = std::get_if<Fade>(&content_)) {
    DitherPainter::fade(&painter, b, *this, color_, f->from, f->start, f->end, cell_);
  } else if (auto* h = std::get_if<DottedHairline>(&content_)) {
    DitherPainter::dottedHairline(&painter, b, *this, color_, h->vertical);
  }
}
