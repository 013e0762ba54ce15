#pragma once

// Hosts one cell-raster illustration: a fixed grid of 3-pt cells on a
// canvas, a content view on top, and chosen edges fading out through a mask
// (ordered dither or a smooth ramp).

#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <optional>
#include <set>
#include <string>

class QuillIllustrationFrame : public QuillView {
  Q_OBJECT

 public:
  enum class FadeStyle { dither, smooth };

  QuillIllustrationFrame(int cellsWide, int cellsHigh, int fadeCells, std::set<DitherPainter::Edge> fadeEdges,
                         std::optional<QString> accessibilityText = std::nullopt, QWidget* parent = nullptr);

  int cellsWide() const { return cellsWide_; }
  int cellsHigh() const { return cellsHigh_; }
  int fadeCells() const { return fadeCells_; }
  void setFadeCells(int cells);
  const std::set<DitherPainter::Edge>& fadeEdges() const { return fadeEdges_; }
  void setFadeEdges(std::set<DitherPainter::Edge> edges);
  FadeStyle fadeStyle() const { return fadeStyle_; }
  void setFadeStyle(FadeStyle style);
  const std::shared_ptr<CellCanvasLayer>& canvas() const { return canvas_; }
  QuillView* contentView() const { return contentView_; }
  QSizeF size() const { return QSizeF(cellsWide_ * 3.0, cellsHigh_ * 3.0); }
  // The mask's image and how many times it was built.
  QImage maskImage() const { return layer()->mask ? layer()->mask->contents : QImage(); }
  int maskBuilds() const { return maskBuilds_; }

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return size(); }

 protected:
  void layout() override;

 private:
  void updateMask();

  int cellsWide_, cellsHigh_;
  int fadeCells_;
  std::set<DitherPainter::Edge> fadeEdges_;
  FadeStyle fadeStyle_ = FadeStyle::dither;
  std::shared_ptr<CellCanvasLayer> canvas_;
  QuillView* contentView_;
  std::shared_ptr<QuillLayer> maskLayer_;
  std::string maskKey_;
  int maskBuilds_ = 0;
};
