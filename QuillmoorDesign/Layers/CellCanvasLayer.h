#pragma once

// A grid of packed pixels (R | G<<8 | B<<16 | A<<24, premultiplied, the form
// of quillPixels) shown as square cells of `cell` points with hard edges.
// Writers fill the buffer, then flush() publishes it as the contents.

#include "QuillmoorDesign/Layers/QuillLayer.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <vector>

class CellCanvasLayer : public QuillLayer {
 public:
  CellCanvasLayer() = default;

  int cellsWide() const { return cellsWide_; }
  int cellsHigh() const { return cellsHigh_; }
  double cell() const { return cell_; }
  // Row-major, row 0 on top. A buffer of another length shows nothing.
  std::vector<std::uint32_t> buffer;

  // Grid of at least 1x1 covering the size; always rescales the frame.
  // True when the grid changed (the buffer is then all transparent).
  // Stops the program for a cell that is not positive and finite, or a size
  // that is not finite.
  bool resize(QSizeF toCover, double cell);
  // Outside the grid: ignored.
  void set(int x, int y, std::uint32_t pixel);
  void clear();
  void flush();

  // Null for an empty grid or a pixel count that does not match.
  static QImage image(const std::vector<std::uint32_t>& pixels, int width, int height);
  // Opaque white where isOn, transparent elsewhere.
  static QImage maskImage(int width, int height, const std::function<bool(int x, int y)>& isOn);

 private:
  int cellsWide_ = 0;
  int cellsHigh_ = 0;
  double cell_ = 3;
};
