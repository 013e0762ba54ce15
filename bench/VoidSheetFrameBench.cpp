// One frame of the void sheet in its dithered style at the built-in
// display's size (1512 x 982 points, 2 pixels a point), composed and drawn,
// against a plain fill of the same image. Reports the ratio and the share of
// a 60 Hz frame (goal: under a quarter, 4.17 ms).

#include "RavoRez/Void/VoidSheetRenderer.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>

namespace {

const QSizeF screen(1512, 982);
const QRectF notch(662, 950, 188, 32);

QImage& target() {
    static QImage image(QSize(1512 * 2, 982 * 2), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void frame(VoidSheetRenderer& r, VoidSheetRenderer::Frame& f, double t) {
    r.jump(t, 0.6);
    r.compose(screen, f);
    QImage& img = target();
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(2, 2);
    r.draw(p, screen, f);
}

void plain() {
    QImage& img = target();
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, img.width(), img.height() / 2), Qt::black);
}

// Progress values across a close, the glow and the drop included.
double progressAt(long i) { return 0.15 + 0.8 * double(i % 64) / 63; }

void BM_VoidSheetFrame(benchmark::State& state) {
    VoidSheetRenderer r;
    r.notch = notch;
    r.showHUD = false;  // as the overlay shows it
    VoidSheetRenderer::Frame f;
    long i = 0;
    for (auto _ : state) frame(r, f, progressAt(i++));
}
BENCHMARK(BM_VoidSheetFrame)->Unit(benchmark::kMillisecond);

void BM_PlainFill(benchmark::State& state) {
    for (auto _ : state) plain();
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

template <class F>
double secondsPer(F&& f, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VoidSheetRenderer r;
    r.notch = notch;
    r.showHUD = false;
    VoidSheetRenderer::Frame f;
    const double sheet = secondsPer([&](int i) { frame(r, f, progressAt(i)); }, 200);
    const double fill = secondsPer([](int) { plain(); }, 200);
    std::printf("void sheet frame: %.3f ms, plain fill: %.3f ms, ratio %.2f; %.1f %% of a 60 Hz frame (goal under 25 %%)\n",
                sheet * 1e3, fill * 1e3, sheet / fill, sheet / (1.0 / 60) * 100);
    return 0;
}
