/*
 * Holds a grid of packed pixels and turns it into an image. Writers call resize first to set up
 * the grid, then set pixels, then flush to publish them; changes to the buffer don't reach the
 * contents before that. The static helpers build images without a layer.
 */
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"

#include "QuillmoorTokens/Precondition.h"

#include <cmath>
#include <cstring>
#include <limits>

// Rounds up to whole cells, so the frame can exceed the size asked for: 10 x 7 with a cell of 3
// gives 4 x 3 cells and a frame of 12 x 9.
bool CellCanvasLayer::resize(QSizeF size, double cell) {
  Quill::precondition(std::isfinite(cell) && cell > 0, "cell canvas: the cell must be positive and finite");
  Quill::precondition(std::isfinite(size.width()) && std::isfinite(size.height()),
                      "cell canvas: the size must be finite");
  const double cw = std::ceil(size.width() / cell), ch = std::ceil(size.height() / cell);
  // Checked while still in doubles, because converting an oversized value to int is undefined.
  Quill::precondition(cw < 1e9 && ch < 1e9 && cw * ch < 1e9, "cell canvas: too many cells");
  const int columns = std::max(static_cast<int>(cw), 1);
  const int rows = std::max(static_cast<int>(ch), 1);
  cell_ = cell;
  frame = QRectF(frame.x(), frame.y(), cell * columns, cell * rows);
  // With the same grid the pixels are kept, though the cell size and frame may have changed.
  if (columns == cellsWide_ && rows == cellsHigh_) return false;
  cellsWide_ = columns;
  cellsHigh_ = rows;
  buffer.assign(static_cast<std::size_t>(columns) * rows, 0u);
  return true;
}

void CellCanvasLayer::set(int x, int y, std::uint32_t pixel) {
  if (x < 0 || y < 0 || x >= cellsWide_ || y >= cellsHigh_) return;
  const std::size_t i = static_cast<std::size_t>(y) * cellsWide_ + x;
  if (i < buffer.size()) buffer[i] = pixel;
}

void CellCanvasLayer::clear() { std::fill(buffer.begin(), buffer.end(), 0u); }

void CellCanvasLayer::flush() { contents = image(buffer, cellsWide_, cellsHigh_); }

QImage CellCanvasLayer::image(const std::vector<std::uint32_t>& pixels, int width, int height) {
  if (width < 1 || height < 1) return {};
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return {};
  QImage out(width, height, QImage::Format_RGBA8888_Premultiplied);
  if (out.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    // Memory order of each pixel is R, G, B, A: the same as the format's.
    std::uint8_t* row = out.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // Shifts pick out the bytes, so the result doesn't depend on the machine's byte order:
      // 0xFF000080 gives R 128, G 0, B 0, A 255.
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      row[4 * x] = p & 0xFF;
      row[4 * x + 1] = (p >> 8) & 0xFF;
      row[4 * x + 2] = (p >> 16) & 0xFF;
      row[4 * x + 3] = (p >> 24) & 0xFF;
    }
  }
  return out;
}

QImage CellCanvasLayer::maskImage(int width, int height, const std::function<bool(int, int)>& isOn) {
  if (width < 1 || height < 1) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0u);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (isOn(x, y)) pixels[static_cast<std::size_t>(y) * width + x] = 0xFFFFFFFFu;
  return image(pixels, width, height);
}
