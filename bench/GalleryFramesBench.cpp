// Frame costs of the module gallery, each against a plain QImage fill of the
// same surface measured in the same run: one card-to-page morph frame (apply
// and paint of the overlay over a 640x420 pane), one lit-card frame during a
// turn-on (player step and paint of a 180-point card), a cold and a warm
// sprite lookup, and one 108x72 scene frame. Counters: `ratio` (frame / fill)
// and `budget`, the frame's share of a quarter of a 60 Hz frame (goal: below 1).

#include "bench/FrameBudget.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeScenes.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Gallery/MorphOverlay.h"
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
using FrameBudget::fillSeconds;
double clockNow = 100;

QuillModule module(const std::string& id) {
    QuillModule m;
    m.id = id;
    m.name = "Keep Awake";
    m.taglineSource = "Keep your Mac awake with the lid open.";
    m.icon = *ModuleArt::glyph(id);
    return m;
}

void MorphFrame(benchmark::State& state) {
    QuillView pane;
    pane.resize(640, 420);
    MorphOverlay overlay(&pane);
    overlay.resize(640, 420);
    ModuleMorph::Parts parts;
    parts.module = module("keepAwake");
    parts.state = ModuleDisplayState::on;
    parts.cardRect = QRectF(163, 210, 151, 174);
    parts.plateRect = QRectF(0, 0, 640, 180);
    parts.cardText = QImage(254, 120, QImage::Format_ARGB32_Premultiplied);
    parts.cardText.fill(Qt::gray);
    parts.cardTextSize = QSizeF(127, 60);
    parts.cardTextOffset = QPointF(12, 84);
    parts.pageText = parts.cardText;
    parts.pageTextSize = QSizeF(300, 46);
    parts.pageTextOffset = QPointF(144, 67);
    ModuleMorph morph(ModuleMorph::Direction::forward, parts);
    morph.overlay = &overlay;
    overlay.load(parts);
    QImage target(640, 420, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    const double frame = timed(state, [&] {
        t = t >= 0.5 ? 0 : t + 1.0 / 60;
        morph.apply(t);
        overlay.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    });
    report(state, frame, fillSeconds(640, 420));
}
BENCHMARK(MorphFrame);

void LitCardFrame(benchmark::State& state) {
    ModuleCardView card(module("keepAwake"), ModuleCardView::Kind::full);
    card.animatesOffscreen = true;
    card.resize(180, static_cast<int>(card.height(180)));
    card.layoutSubtreeIfNeeded();
    QImage target(card.size(), QImage::Format_ARGB32_Premultiplied);
    ModuleLitSurface& surface = card.surface();
    ModuleLightTimeline timeline{ModuleLightTimeline::Kind::turnOn(false)};
    surface.outline = ModuleLitSurface::Outline::light;
    double t = 0;
    const double frame = timed(state, [&] {
        t = t >= 0.6 ? 0 : t + 1.0 / 60;
        const auto s = timeline.sample(t);
        card.showSprite(s.light, s.drop);
        surface.setTransformScale(s.scale);
        surface.setSweep(s.sweep, s.edge);
        card.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    });
    report(state, frame, fillSeconds(card.width(), card.height()));
}
BENCHMARK(LitCardFrame);

void SpriteColdRender(benchmark::State& state) {
    const double frame = timed(state, [&] {
        for (const auto& id : ModuleArt::moduleIDs()) {
            auto r = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, ModuleSpriteLight::turnOn(4, false), false));
            benchmark::DoNotOptimize(r.pixels(false));
        }
    });
    report(state, frame / 12, fillSeconds(40, 40));
}
BENCHMARK(SpriteColdRender);

void SpriteWarmLookup(benchmark::State& state) {
    ModuleSprite::artImage("capsLock", ModuleSpriteLight::turnOn(4, false));
    const double frame =
        timed(state, [&] { benchmark::DoNotOptimize(ModuleSprite::artImage("capsLock", ModuleSpriteLight::turnOn(4, false))); });
    report(state, frame, fillSeconds(40, 40));
}
BENCHMARK(SpriteWarmLookup);

void SceneFrame(benchmark::State& state) {
    double t = 0;
    const double frame = timed(state, [&] { benchmark::DoNotOptimize(keepAwakeMenuScene(t += 1.0 / 18)); });
    report(state, frame, fillSeconds(108, 72));
}
BENCHMARK(SceneFrame);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // No event loop runs here: timers never fire, and frames are driven by hand.
    Quill::makeRepeatingTimer = [](double, std::function<void()>) { return std::make_unique<Quill::RepeatingTimer>(); };
    Quill::mediaTime = [] { return clockNow; };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
