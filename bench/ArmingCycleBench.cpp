// One arm -> lid close -> lid open -> disarm cycle on the simulated Mac: how
// long a lid change takes to become a session event, against a bare round
// trip of the simulated Mac's state file in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "QuillmoorCore/AppSupport.h"
#include "Quillmoor/Arming/Shared/tests/ScratchHome.h"

namespace {

// Declared first in each benchmark, so it is destroyed last, after the loop and delegate that are
// built on top of it. The error_code overload keeps a failed removal from throwing out of the
// destructor.
struct TempMac {
    std::filesystem::path root = makeScratchHome("quillmoor-bench");
    ~TempMac() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Each round delivers simulated events before it runs the loop, so work queued by a delivery is
// handled in the same round. The cap ends the wait after 10000 rounds even if `done` never turns
// true.
void pumpUntil(Dispatch::TestLoop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
        Sim::deliverPendingEvents();
        loop.runUntilIdle();
    }
}

void BM_StateFileRoundTrip(benchmark::State& state) {
    TempMac mac;
    // One transaction before timing starts, so that any extra cost of the first one stays out of
    // the result.
    Sim::transact([](Sim::Transaction&) {});
    for (auto _ : state) {
        bool ok = Sim::transact([](Sim::Transaction&) {});
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_StateFileRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ArmCloseOpenDisarm(benchmark::State& state) {
    TempMac mac;
    Dispatch::TestLoop loop;
    installBuiltInModuleCatalog();
    auto delegate = AppDelegate::make();
    if (!delegate->startArmingCore()) {
        state.SkipWithError("the simulated root domain could not be opened");
        return;
    }
    bool closedSeen = false, endedSeen = false;
    auto sub = SessionEvents::shared();
    // The observer only raises the flags; each iteration lowers them. Opening the lid is
    // recognised by the disarm it leads to, not by its own edge.
    sub->setReportObserver([&](const std::vector<SessionEventKind>& kinds) {
        for (const auto& k : kinds) {
            if (k.kind == SessionEventKind::Case::lidEdge && k.closed) closedSeen = true;
            if (k.kind == SessionEventKind::Case::disarmed) endedSeen = true;
        }
    });
    // The baseline, measured in the same run.
    const int baselineRounds = 200;
    auto b0 = std::chrono::steady_clock::now();
    for (int i = 0; i < baselineRounds; ++i) Sim::transact([](Sim::Transaction&) {});
    const double roundTripSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count() / baselineRounds;
    double latencySeconds = 0;
    for (auto _ : state) {
        // Flags left over from the previous iteration would make both waits return at once.
        closedSeen = endedSeen = false;
        delegate->withCoreTransition([&] {
            delegate->setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::silent));
        });
        auto t0 = std::chrono::steady_clock::now();
        // Arming is finished before t0, so `latencySeconds` leaves it out, while the benchmark's
        // own time per iteration includes it.
        Sim::Control::setLid(Sim::LidState::closed);
        pumpUntil(loop, [&] { return closedSeen; });
        auto t1 = std::chrono::steady_clock::now();
        Sim::Control::setLid(Sim::LidState::open);
        pumpUntil(loop, [&] { return endedSeen; });
        auto t2 = std::chrono::steady_clock::now();
        latencySeconds += std::chrono::duration<double>(t1 - t0).count() + std::chrono::duration<double>(t2 - t1).count();
    }
    // Two lid changes per iteration: 50 iterations divide the sum by 100.
    const double perEdge = latencySeconds / (2.0 * static_cast<double>(state.iterations()));
    state.counters["lid_to_event_us"] = perEdge * 1e6;
    state.counters["state_round_trip_us"] = roundTripSeconds * 1e6;
    state.counters["ratio_to_round_trip"] = perEdge / roundTripSeconds;
}
BENCHMARK(BM_ArmCloseOpenDisarm)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
