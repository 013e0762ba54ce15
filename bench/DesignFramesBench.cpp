// Frame costs of the design system's animated surfaces, each against a plain
// QImage fill of the same surface measured in the same run: one edge-current
// frame with its flush, one dissolve frame of a 672x560 view, and a 32x32
// glyph render. Counters: `ratio` (frame / fill) and `budget`, the frame's
// share of a quarter of a 60 Hz frame (goal: below 1).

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

constexpr double quarterFrame = 1.0 / 60 / 4;

// Seconds per plain fill of a w x h image, averaged over many fills.
double fillSeconds(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  constexpr int rounds = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    image.fill(QColor(i & 0xFF, 0, 0));
    benchmark::DoNotOptimize(image.constBits());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void report(benchmark::State& state, double frameSeconds, double baseline) {
  state.counters["ratio"] = frameSeconds / baseline;
  state.counters["budget"] = frameSeconds / quarterFrame;
}

template <typename F>
double timed(benchmark::State& state, F&& body) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total / static_cast<double>(state.iterations());
}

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
