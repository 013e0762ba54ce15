#pragma once

// What the drawing benchmarks share: a frame's cost as a share of a quarter
// of a 60 Hz frame and as a ratio to a plain fill of the same surface.

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>

#include <chrono>

namespace FrameBudget {

constexpr double quarterFrame = 1.0 / 60 / 4;

// Seconds per plain fill of a w x h image, averaged over many fills.
inline double fillSeconds(int w, int h, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image(w, h, format);
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        image.fill(QColor(i & 0xFF, 0, 0));
        benchmark::DoNotOptimize(image.constBits());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

inline void report(benchmark::State& state, double frameSeconds, double baseline) {
    state.counters["ratio"] = frameSeconds / baseline;
    state.counters["budget"] = frameSeconds / quarterFrame;
}

// Mean seconds of one run of `body` over the benchmark's iterations.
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

}  // namespace FrameBudget
