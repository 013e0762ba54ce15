/*
 * Shows a fixed-size cell canvas under a content view and can fade its edges through a layer mask.
 * The fade setters store their value and request a layout; layout() fits the canvas and content to
 * the frame and then calls updateMask(). The mask image is rebuilt when its settings differ from
 * those of the last build.
 */
#include "QuillmoorDesign/Containers/IllustrationFrame.h"

#include "QuillmoorTokens/Dither.h"

#include <cmath>

QuillIllustrationFrame::QuillIllustrationFrame(int cellsWide, int cellsHigh, int fadeCells,
                                               std::set<DitherPainter::Edge> fadeEdges,
                                               std::optional<QString> accessibilityText, QWidget* parent)
    : QuillView(parent),
      cellsWide_(cellsWide),
      cellsHigh_(cellsHigh),
      fadeCells_(fadeCells),
      fadeEdges_(std::move(fadeEdges)),
      canvas_(std::make_shared<CellCanvasLayer>()),
      maskLayer_(std::make_shared<QuillLayer>()) {
  setWantsLayer(true);
  layer()->addSublayer(canvas_);
  canvas_->resize(size(), 3);
  contentView_ = new QuillView(this);
  setFixedSize(static_cast<int>(std::ceil(size().width())), static_cast<int>(std::ceil(size().height())));
  // Without a text the frame sets up no accessibility element of its own.
  if (accessibilityText) {
    ax().isElement = true;
    ax().role = QuillAX::Role::image;
    ax().label = *accessibilityText;
    bridgeAccessibility();
  }
}

void QuillIllustrationFrame::setFadeCells(int cells) {
  fadeCells_ = cells;
  setNeedsLayout();
}
void QuillIllustrationFrame::setFadeEdges(std::set<DitherPainter::Edge> edges) {
  fadeEdges_ = std::move(edges);
  setNeedsLayout();
}
void QuillIllustrationFrame::setFadeStyle(FadeStyle style) {
  fadeStyle_ = style;
  setNeedsLayout();
}

void QuillIllustrationFrame::layout() {
  canvas_->frame = QRectF(QPointF(0, 0), size());
  contentView_->setGeometry(0, 0, width(), height());
  updateMask();
}

void QuillIllustrationFrame::updateMask() {
  using Edge = DitherPainter::Edge;
  if (fadeCells_ < 1 || fadeEdges_.empty()) {
    // The key and the built image stay, so switching the same fade back on reuses them.
    layer()->mask = nullptr;
    return;
  }
  // Indexed by the enum's value, so the names must stay in the order of Edge.
  static const char* names[] = {"top", "bottom", "leading", "trailing"};
  std::vector<std::string> edgeNames;
  for (Edge e : fadeEdges_) edgeNames.push_back(names[static_cast<int>(e)]);
  std::sort(edgeNames.begin(), edgeNames.end());
  std::string key = std::to_string(fadeCells_);
  for (const auto& n : edgeNames) key += "|" + n;
  // Four cells fading at the top and leading edges with dither give "4|leading|top|dither".
  key += fadeStyle_ == FadeStyle::dither ? "|dither" : "|smooth";
  if (key != maskKey_) {
    maskKey_ = key;
    ++maskBuilds_;
    const int W = cellsWide_, H = cellsHigh_;
    auto coverage = [&](int x, int y) {
      // Distance from the cell's centre to the nearest fading edge. The start value is always
      // replaced, since at least one edge is set here. With 4 fade cells at the top, row 0 has t =
      // 0.5 / 4 = 0.125 and coverage of about 0.04; from row 4 on it is 1.
      double d = 1e9;
      for (Edge e : fadeEdges_) {
        switch (e) {
          case Edge::top: d = std::min(d, y + 0.5); break;
          case Edge::bottom: d = std::min(d, H - y - 0.5); break;
          case Edge::leading: d = std::min(d, x + 0.5); break;
          case Edge::trailing: d = std::min(d, W - x - 0.5); break;
        }
      }
      const double t = std::clamp(d / fadeCells_, 0.0, 1.0);
      return t * t * (3 - 2 * t);
    };
    if (fadeStyle_ == FadeStyle::dither) {
      // Each cell is either kept or dropped, so scaling must not blur the edges between them.
      maskLayer_->smoothMagnification = false;
      maskLayer_->contents =
          CellCanvasLayer::maskImage(W, H, [&](int x, int y) { return Bayer8::threshold(x, y) < coverage(x, y); });
    } else {
      maskLayer_->smoothMagnification = true;
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(W, 0)) * std::max(H, 0));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const double s = coverage(x, y);
          // Coverage 0.5 rounds to 128, written to all four bytes: white premultiplied by its
          // alpha, whatever the channel order.
          const std::uint32_t a = s >= 1 ? 255u : static_cast<std::uint32_t>(std::lround(s * 255));
          pixels[static_cast<std::size_t>(y) * W + x] = a | a << 8 | a << 16 | a << 24;
        }
      maskLayer_->contents = CellCanvasLayer::image(pixels, W, H);
    }
  }
  // Done on reuse too, because the size may have changed or the mask may have been removed since
  // the last build.
  maskLayer_->frame = QRectF(QPointF(0, 0), size());
  layer()->mask = maskLayer_;
}
