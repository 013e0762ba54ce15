#pragma once

#include "QuillmoorTokens/Color.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

// Whether moving light may be drawn, and which cells of a band are lit.
struct MotionDither {
  MotionDither() = delete;

  struct Range {
    double lower = 0;
    double upper = 0;
  };

  // Off under reduce motion or increase contrast; read on every use.
  static bool enabled();
  // 1 inside the core (ends included), falling linearly to 0 over `falloff`.
  static double bandCoverage(double x, Range core, double falloff);
  // The lit cells of a rect on the window-anchored grid, as rects in the
  // view's coordinates; `windowOrigin` is the view's (0, 0) in window
  // coordinates (origin bottom left) and coverage depends on the cell
  // centre's x in the view.
  static std::vector<QRectF> cells(const QRectF& rect, QPointF windowOrigin, bool flipped, double cell,
                                   const std::function<double(double x)>& coverage);
  // The ordered-dither test of one cell.
  static bool lit(double coverage, int x, int y);
  // Smoothstep of t limited to 0...1.
  static double smooth(double t);
};

// Adopted by views that can draw motion-dithered light.
class MotionDitherShowing {
 public:
  virtual ~MotionDitherShowing() = default;
  // True while the view draws such light; false whenever MotionDither::enabled() is.
  virtual bool showsMotionDither() const = 0;
};

// The tone curve of the still sheen on large titles.
struct SheenProfile {
  SheenProfile() = delete;

  static constexpr double cell = 3;
  static constexpr double minimumSize = 30;
  // Brightest first: text, light, blue.
  static std::vector<QuillColor> tones();

  // From 0 (t <= -0.16) to 1.5 (t >= 0.28).
  static double value(double t);
  // Dithers a fractional value between neighbouring tones.
  static int toneIndex(double value, float threshold, int toneCount);
};
