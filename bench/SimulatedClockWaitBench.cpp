// How late a timed wait on the simulated Mac's clock ends, against a plain
// std::condition_variable wait for the same time on the host's steady clock,
// measured in the same run. Each iteration waits 10 ms on one of them; the
// lateness (how long past the deadline the waiter ran again) is reported as
// its median, and the ratio of the two medians at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Platform/Sim/Machine.h"
#include "Platform/Sim/SimulatedClock.h"
#include "Quillmoor/Arming/Shared/tests/ScratchHome.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto waitFor = std::chrono::milliseconds(10);

double medianMicros(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double plainMedian = 0;
double simulatedMedian = 0;

void BM_PlainConditionVariableWait(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> late;
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        const auto deadline = Steady::now() + waitFor;
        while (Steady::now() < deadline) cv.wait_until(lock, deadline);
        late.push_back(std::chrono::duration<double, std::micro>(Steady::now() - deadline).count());
    }
    plainMedian = medianMicros(late);
    state.counters["late_median_us"] = plainMedian;
}
BENCHMARK(BM_PlainConditionVariableWait)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SimulatedClockWait(benchmark::State& state) {
    const auto root = makeScratchHome("quillmoor-bench-clock");
    {
        Sim::SimulatedClock clock;
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<double> late;
        for (auto _ : state) {
            std::unique_lock lock(mutex);
            const std::uint64_t deadline =
                clock.awakeNanos() + static_cast<std::uint64_t>(std::chrono::nanoseconds(waitFor).count());
            clock.waitUntil(lock, cv, deadline, [] { return false; });
            late.push_back(static_cast<double>(clock.awakeNanos() - deadline) / 1e3);
        }
        simulatedMedian = medianMicros(late);
        state.counters["late_median_us"] = simulatedMedian;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_SimulatedClockWait)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (plainMedian > 0 && simulatedMedian > 0)
        std::printf("median lateness: simulated clock %.0f us, plain wait %.0f us, ratio %.2f, %.0f us more\n",
                    simulatedMedian, plainMedian, simulatedMedian / plainMedian, simulatedMedian - plainMedian);
    return 0;
}
