#include "QuillmoorTokens/MotionDither.h"

#include "QuillmoorTokens/Dither.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>
#include <cmath>

bool MotionDither::enabled() {
  const QuillAccessibility& a11y = QuillAccessibility::shared();
  return !a11y.increaseContrast() && !a11y.reduceMotion();
}

double MotionDither::bandCoverage(double x, Range core, double falloff) {
  if (x >= core.lower && x <= core.upper) return 1;
  const double d = x < core.lower ? core.lower - x : x - core.upper;
  const double f = falloff <= 0.001 ? 0.001 : falloff;
  return std::max(0.0, 1 - d / f);
}

std::vector<QRectF> MotionDither::cells(const QRectF& rect, QPointF o, bool flipped, double cell,
                                        const std::function<double(double)>& coverage) {
  std::vector<QRectF> out;
  if (rect.width() <= 0 || rect.height() <= 0 || cell <= 0) return out;
  const double xL = o.x() + rect.left(), xR = o.x() + rect.right();
  const double yB = flipped ? o.y() - rect.bottom() : o.y() + rect.top();
  const double yT = flipped ? o.y() - rect.top() : o.y() + rect.bottom();
  const int c0 = static_cast<int>(std::floor(xL / cell)), c1 = static_cast<int>(std::ceil(xR / cell));
  const int r0 = static_cast<int>(std::floor(-yT / cell)), r1 = static_cast<int>(std::ceil(-yB / cell));
  constexpr double tol = 0.01;
  for (int r = r0; r < r1; ++r) {
    const double lower = -(r + 1) * cell;
    if (lower < yB - tol || lower + cell > yT + tol) continue;
    for (int c = c0; c < c1; ++c) {
      const double left = c * cell;
      if (left < xL - tol || left + cell > xR + tol) continue;
      const double k = coverage(left + cell / 2 - o.x());
      if (k <= 0) continue;
      if (k < 1 && !(k > Bayer8::threshold(c, r))) continue;
      const double y = flipped ? o.y() - (lower + cell) : lower - o.y();
      out.emplace_back(left - o.x(), y, cell, cell);
    }
  }
  return out;
}

bool MotionDither::lit(double coverage, int x, int y) {
  if (coverage <= 0) return false;
  if (coverage >= 1) return true;
  return coverage > Bayer8::threshold(x, y);
}

double MotionDither::smooth(double t) {
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

std::vector<QuillColor> SheenProfile::tones() {
  return {Quill::Color::text, Quill::Color::light, Quill::Color::blue};
}

namespace {

double smoothStep(double u) {
  if (std::isnan(u)) u = 0;
  u = std::clamp(u, 0.0, 1.0);
  return u * u * (3 - 2 * u);
}

}  // namespace

double SheenProfile::value(double t) {
  return 0.14 * smoothStep((t + 0.16) / 0.16) + 0.5 * smoothStep((t - 0.12) / 0.16000000000000003) +
         0.86 * smoothStep(t / 0.16);
}

int SheenProfile::toneIndex(double value, float threshold, int toneCount) {
  const double floored = std::floor(value);
  if (std::isnan(floored)) return 0;
  if (floored >= toneCount - 1) return toneCount - 1;
  if (floored < 0) return 0;
  const int i = static_cast<int>(floored);
  return value - i > threshold ? i + 1 : i;
}
