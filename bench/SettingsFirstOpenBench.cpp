// The Settings window's first open (the controller made, its window shown,
// laid out and its first frame drawn, as at the first click on Settings…)
// against a plain Qt window of the same size shown the same way in the same
// run. Counter
// `ratio`: Settings / plain window (goal: within 2). Each iteration opens a
// fresh controller on a fresh temporary home and simulated Mac.

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Settings/SettingsWindow.h"
#include "Quillmoor/Settings/UpdaterController.h"
#include "QuillmoorCore/AppSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

class Actions : public SettingsActions {
public:
    void showWelcomeGuide() override {}
    UpdaterController* updater() override { return &updater_; }
    bool hasAnalytics() const override { return true; }
    bool analyticsConsentGranted() const override { return false; }
    void grantAnalyticsConsent() override {}
    void withdrawAnalyticsConsent() override {}

private:
    UpdaterController updater_;
};

// As the window server does on showing a window: a few turns of the event
// loop, then the first frame drawn.
void settle(QWidget& window) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.grab().cacheKey());
}

template <typename Open>
double timedOpens(benchmark::State& state, Open&& open) {
    double total = 0;
    for (auto _ : state) {
        TempHome home;
        AppSupport::resetForTesting();
        Dispatch::TestLoop loop;
        const auto start = std::chrono::steady_clock::now();
        open();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        total += took;
    }
    return total / static_cast<double>(state.iterations());
}

double plainWindowSeconds = 0;

void PlainWindowOpen(benchmark::State& state) {
    plainWindowSeconds = timedOpens(state, [] {
        QWidget window;
        window.resize(static_cast<int>(SettingsWindowController::contentWidth), static_cast<int>(SettingsWindowController::contentHeight));
        window.show();
        settle(window);
    });
}
BENCHMARK(PlainWindowOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void SettingsFirstOpen(benchmark::State& state) {
    const double seconds = timedOpens(state, [] {
        auto actions = std::make_shared<Actions>();
        SettingsWindowController controller(actions, Preferences::Defaults::standard());
        controller.show();
        if (controller.window()) settle(*controller.window());
    });
    if (plainWindowSeconds > 0) state.counters["ratio"] = seconds / plainWindowSeconds;
}
BENCHMARK(SettingsFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
