// DiagnosticLog::log throughput with one writer process and with two, each
// reported as lines per second and as a ratio to a plain locked append (an
// exclusive lock on a lock file and one write to an open file) measured in
// the same run under the same contention.

#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <benchmark/benchmark.h>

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

// A second process writing as fast as it can until it is stopped.
pid_t startRival(Work work) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (work == Work::diagnosticLog) {
        for (;;) DiagnosticLog::log(message);
    }
    LockedAppend baseline(folder());
    const std::string line = "[2023-11-14T22:13:20.000Z] " + message + "\n";
    for (;;) baseline.append(line);
}

void stopRival(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void BM_DiagnosticLog(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    folder();
    pid_t rival = processes > 1 ? startRival(Work::diagnosticLog) : 0;
    const auto logStart = std::chrono::steady_clock::now();
    for (auto _ : state) DiagnosticLog::log(message);
    const double logSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - logStart).count();
    stopRival(rival);
    const auto iterations = static_cast<long>(state.iterations());

    // The baseline, for as many lines, under the same contention.
    rival = processes > 1 ? startRival(Work::lockedAppend) : 0;
    LockedAppend baseline(folder());
    const std::string line = "[2023-11-14T22:13:20.000Z] " + message + "\n";
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) baseline.append(line);
    const double baselineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopRival(rival);

    const double logRate = static_cast<double>(iterations) / logSeconds;
    const double baselineRate = static_cast<double>(iterations) / baselineSeconds;
    state.counters["lines/s"] = logRate;
    state.counters["locked_append_lines/s"] = baselineRate;
    state.counters["ratio_to_locked_append"] = logRate / baselineRate;
    state.SetLabel(processes == 1 ? "one process" : "two processes");
}
BENCHMARK(BM_DiagnosticLog)->Arg(1)->Arg(2)->ArgName("processes")->UseRealTime()->MinTime(1.0);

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
