// A storm of the simulated Mac's power-source, display and thermal changes
// against an armed delegate with the lid closed: how long the main queue
// takes to drain after the burst, what one display query costs, and what one
// sleep and wake costs, each as a ratio to a bare round trip of the
// machine's state file in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/Shared/tests/ScratchHome.h"

namespace {

struct TempMac {
    std::filesystem::path root = makeScratchHome("quillmoor-bench");
    ~TempMac() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

double stateRoundTripSeconds() {
    Sim::transact([](Sim::Transaction&) {});
    const int rounds = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) Sim::transact([](Sim::Transaction&) {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

// A delegate armed with the lid closed on a scratch Mac, its main queue
// served by hand; `serveTimed` adds a serving's time and transactions.
struct ArmedClosedDelegate {
    TempMac mac;
    Dispatch::TestLoop loop;
    decltype(AppDelegate::make()) delegate = (installBuiltInModuleCatalog(), AppDelegate::make());
    double seconds = 0;
    uint64_t transactions = 0;

    // False when the simulated root domain could not be opened.
    bool arm(bool withObservers) {
        if (!delegate->startArmingCore()) return false;
        if (withObservers) {
            delegate->startSystemPowerObserver();
            delegate->startWorkspaceObservers();
        }
        delegate->withCoreTransition([&] {
            delegate->setArmed(ArmRequest::arm(ArmSessionMode::persistent, DisplayCheckPresentation::silent));
        });
        Sim::Control::setLid(Sim::LidState::closed);
        serve();
        return true;
    }
    void serve() {
        for (int i = 0; i < 3; ++i) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
        }
    }
    void serveTimed() {
        const auto before = Sim::transactionCount();
        const auto t0 = std::chrono::steady_clock::now();
        serve();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        transactions += Sim::transactionCount() - before;
    }
};

void BM_DisplayQuery(benchmark::State& state) {
    TempMac mac;
    for (int i = 0; i < 3; ++i) Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
    const double roundTrip = stateRoundTripSeconds();
    const auto before = Sim::transactionCount();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(OnlineDisplay::current());
    const double perQuery = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                            static_cast<double>(state.iterations());
    state.counters["transactions_per_query"] =
        static_cast<double>(Sim::transactionCount() - before) / static_cast<double>(state.iterations());
    state.counters["ratio_to_round_trip"] = perQuery / roundTrip;
}
BENCHMARK(BM_DisplayQuery)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Changes made while the delegate's main queue is not served, as a busy
// main thread meets them; then the queue is served until it is empty.
void BM_StormDrain(benchmark::State& state) {
    ArmedClosedDelegate mac;
    if (!mac.arm(false)) {
        state.SkipWithError("the simulated root domain could not be opened");
        return;
    }
    const double roundTrip = stateRoundTripSeconds();
    const int burst = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < burst; ++i) {
            switch (i % 4) {
            case 0: Sim::Control::setBatteryPercent(40 + i % 50); break;
            case 1: Sim::Control::setAdapter(i % 8 == 1 ? Sim::AdapterState::battery : Sim::AdapterState::ac); break;
            case 2: Sim::Control::addDisplay(Sim::Control::DisplayKind::external, 100); break;
            default: Sim::Control::removeDisplay(100); break;
            }
        }
        Sim::Control::setAdapter(Sim::AdapterState::ac);
        Sim::deliverPendingEvents();
        state.ResumeTiming();
        mac.serveTimed();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["burst"] = burst;
    state.counters["drain_transactions"] = static_cast<double>(mac.transactions) / iterations;
    state.counters["drain_ms"] = mac.seconds / iterations * 1e3;
    state.counters["ratio_to_round_trip"] = mac.seconds / iterations / roundTrip;
    if (!mac.delegate->isArmed()) state.SkipWithError("the storm disarmed the session");
}
BENCHMARK(BM_StormDrain)->Unit(benchmark::kMillisecond)->Arg(40)->Arg(400)->Iterations(5);

// One sleep and wake of the Mac handled by the armed delegate with its power
// and workspace observers: the machine transactions the main thread takes
// for it (each one waits on the machine's lock while other programs change
// the Mac) and the time, as a ratio to a bare round trip.
void BM_SleepWakeCycle(benchmark::State& state) {
    ArmedClosedDelegate mac;
    if (!mac.arm(true)) {
        state.SkipWithError("the simulated root domain could not be opened");
        return;
    }
    const double roundTrip = stateRoundTripSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        Sim::Control::sleepNow();
        Sim::Control::wake(true, 0);
        Sim::deliverPendingEvents();
        state.ResumeTiming();
        mac.serveTimed();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["transactions"] = static_cast<double>(mac.transactions) / iterations;
    state.counters["ratio_to_round_trip"] = mac.seconds / iterations / roundTrip;
    if (!mac.delegate->isArmed()) state.SkipWithError("the sleep and wake disarmed the session");
}
BENCHMARK(BM_SleepWakeCycle)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
