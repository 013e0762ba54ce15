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
