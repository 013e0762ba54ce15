// One Sleep When Idle tick (the probe's three counter readings, the meter
// and the policy step) against one stat() of a file, measured in the same
// run, on a temporary simulated Mac. The tick runs every 30 s while a
// closed session is watched; the goal is under 0.05 % of a core, that is
// under 15 ms per tick.

#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdlePolicy.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdleSystemProbe.h"
#include "bench/BenchMain.h"

#include <sys/stat.h>

#include <fstream>

namespace {

std::filesystem::path folder;

void BM_StatOneFile(benchmark::State& state) {
    const std::string path = (folder / "file").string();
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_StatOneFile);

void BM_IdleProbeTick(benchmark::State& state) {
    IdleSystemProbe probe;
    IdleMeter meter;
    SleepWhenIdlePolicy policy;
    policy.start(15, 0);
    double now = 0;
    for (auto _ : state) {
        now += 30;
        const IdleRates rates = meter.update(probe.counters(), now);
        IdleSample sample;
        sample.network = rates.network;
        sample.disk = rates.disk;
        sample.cpu = rates.cpu;
        sample.media = outputDeviceRunning();
        benchmark::DoNotOptimize(policy.step(sample, true, now));
        if (!policy.isRunning()) policy.start(15, now);
    }
    // Share of one core at one tick every 30 s.
    state.counters["core share at 30 s"] =
        benchmark::Counter(30.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleProbeTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInTempFolder(argc, argv, "quill-idle-bench", folder, [] {
        ::setenv("QUILLMOOR_SIM_DIR", (folder / "sim").c_str(), 1);
        std::ofstream(folder / "file") << "x";
        return std::filesystem::exists(folder / "file");
    });
}
