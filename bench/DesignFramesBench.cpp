// Frame costs of the design system's animated surfaces, each against a plain
// QImage fill of the same surface measured in the same run: one edge-current
// frame with its flush, one dissolve frame of a 672x560 view, and a 32x32
// glyph render. Counters: `ratio` (frame / fill) and `budget`, the frame's
// share of a quarter of a 60 Hz frame (goal: below 1).

#include "bench/FrameBudget.h"
#include "QuillmoorDesign/Dither/DitherDissolve.h"
#include "QuillmoorDesign/Dither/EdgeCurrent.h"
#include "QuillmoorTokens/PixelGlyph.h"
#include "QuillmoorTokens/Timers.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>

namespace {

using FrameBudget::quarterFrame;
using FrameBudget::report;
using FrameBudget::timed;
double fillSeconds(int w, int h) { return FrameBudget::fillSeconds(w, h, QImage::Format_RGBA8888_Premultiplied); }

void EdgeCurrentFrame(benchmark::State& state) {
  EdgeCurrentView current(30);
  current.setTargetSize(QSizeF(120, 42));
  current.renderPreview(2, 7);  // under way: a full set of particles
  current.setHover(true);
  double now = 100;
  const double frame = timed(state, [&] { current.frame(now += 0.04); });
  report(state, frame, fillSeconds(current.canvas()->cellsWide(), current.canvas()->cellsHigh()));
}
BENCHMARK(EdgeCurrentFrame);

void DissolveFrame(benchmark::State& state) {
  QuillView view;
  view.resize(672, 560);
  DitherDissolve::reveal(&view);
  const double frame = timed(state, [&] { benchmark::DoNotOptimize(view.renderImage()); });
  report(state, frame, fillSeconds(672, 560));
}
BENCHMARK(DissolveFrame);

void PlainFrame(benchmark::State& state) {
  QuillView view;
  view.resize(672, 560);
  const double frame = timed(state, [&] { benchmark::DoNotOptimize(view.renderImage()); });
  report(state, frame, fillSeconds(672, 560));
}
BENCHMARK(PlainFrame);

void GlyphRender32(benchmark::State& state) {
  std::vector<std::string> rows;
  for (int y = 0; y < 32; ++y) {
    std::string row;
    for (int x = 0; x < 32; ++x) row += "bldwism."[(x * 7 + y * 3) % 8];
    rows.push_back(row);
  }
  const PixelGlyph glyph(rows);
  const double frame = timed(state, [&] { benchmark::DoNotOptimize(glyph.image(1)); });
  report(state, frame, fillSeconds(32, 32));
}
BENCHMARK(GlyphRender32);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // No event loop runs here: timers never fire, and frames are driven by hand.
  Quill::makeRepeatingTimer = [](double, std::function<void()>) { return std::make_unique<Quill::RepeatingTimer>(); };
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
