// DiagnosticLog::log throughput with one writer process and with two, each
// reported as lines per second and as a ratio to a plain locked append (an
// exclusive lock on a lock file and one write to an open file) measured in
// the same run under the same contention. The figures are medians of
// interleaved rounds.

#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string message = "arm: kernel flag set; idle-sleep assertion held (id 12345); lid open, on battery";

// A plain locked append: what any cross-process log must pay at least.
class LockedAppend {
public:
    explicit LockedAppend(const std::filesystem::path& folder) {
        lock_ = ::open((folder / "baseline.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        file_ = ::open((folder / "baseline.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    ~LockedAppend() {
        ::close(lock_);
        ::close(file_);
    }
    void append(const std::string& line) {
        ::flock(lock_, LOCK_EX);
        [[maybe_unused]] const ssize_t n = ::write(file_, line.data(), line.size());
        if (++count_ % 4096 == 0) [[maybe_unused]] int r = ::ftruncate(file_, 0);  // keep the file small
        ::flock(lock_, LOCK_UN);
    }

private:
    int lock_ = -1;
    int file_ = -1;
    long count_ = 0;
};

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-bench-XXXXXX").string();
        std::filesystem::path root = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("QUILLMOOR_SIM_DIR", (root / "sim").c_str(), 1);
        AppSupport::resetForTesting();
        return AppSupport::directory();
    }();
    return path;
}

enum class Work { diagnosticLog, lockedAppend };

// A second process writing as fast as it can until it is stopped; it is
// running before this returns, so the measured slice is contended from its
// first line.
pid_t startRival(Work work) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ready[1]);
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        return pid;
    }
    ::close(ready[0]);
    const auto signalReady = [&] {
        if (ready[1] < 0) return;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        ::close(ready[1]);
        ready[1] = -1;
    };
    if (work == Work::diagnosticLog) {
        for (;;) {
            DiagnosticLog::log(message);
            signalReady();
        }
    }
    LockedAppend baseline(folder());
    const std::string line = "[2023-11-14T22:13:20.000Z] " + message + "\n";
    for (;;) {
        baseline.append(line);
        signalReady();
    }
}

void stopRival(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

template <class Write>
double linesPerSecond(int processes, Work work, long lines, const Write& write) {
    const pid_t rival = processes > 1 ? startRival(work) : 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; ++i) write();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopRival(rival);
    return static_cast<double>(lines) / seconds;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each iteration is one round: a slice of DiagnosticLog::log, then the
// baseline for as many lines, each under its own rival. Other work on a
// shared machine comes and goes within seconds, so the two are compared round
// by round, and the medians of the rounds are reported.
void BM_DiagnosticLog(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    constexpr long linesPerRound = 20'000;
    folder();
    LockedAppend baseline(folder());
    const std::string line = "[2023-11-14T22:13:20.000Z] " + message + "\n";
    std::vector<double> logRates, baselineRates, ratios;
    for (auto _ : state) {
        const double logRate = linesPerSecond(processes, Work::diagnosticLog, linesPerRound, [] { DiagnosticLog::log(message); });
        const double baselineRate =
            linesPerSecond(processes, Work::lockedAppend, linesPerRound, [&] { baseline.append(line); });
        logRates.push_back(logRate);
        baselineRates.push_back(baselineRate);
        ratios.push_back(logRate / baselineRate);
    }
    state.counters["lines/s"] = median(logRates);
    state.counters["locked_append_lines/s"] = median(baselineRates);
    state.counters["ratio_to_locked_append"] = median(ratios);
    state.SetLabel(processes == 1 ? "one process" : "two processes");
}
BENCHMARK(BM_DiagnosticLog)->Arg(1)->Arg(2)->ArgName("processes")->UseRealTime()->Iterations(11);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder().parent_path().parent_path(), ec);
    return 0;
}
