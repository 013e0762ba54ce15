// The Codex rollout reader on a 200 MB rollout whose last turn boundary lies
// about 1 MB before the end: the first read after opening jumps back to the
// boundary instead of parsing the history. Reported against a baseline that
// parses every line of the same file in the same run, as a ratio, and with
// the cost of a steady-state read after a small append.

#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Support/Text.h"

#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kFileBytes = 200u * 1000 * 1000;
// Size of the unfinished last turn; the finished turns before it fill the first 199,000,000 bytes.
constexpr std::size_t kLastTurnBytes = 1000 * 1000;

// Set by `runBenchmarksInTempFolder` before anything is written or run; `rolloutPath` reads it on
// each call, so it must not be called earlier.
std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}
std::string rolloutPath() {
    return (folder() / "sessions/2026/01/01/rollout-2026-01-01T00-00-00-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl")
        .string();
}

// The payload is pasted in unescaped and must already be valid JSON. The closing newline matters
// to `parseWholeFile`, which parses a line only once its newline has been read.
std::string line(const std::string& type, const std::string& payload) {
    return "{\"timestamp\":\"2026-01-01T00:00:10.123Z\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
}

// One tool round trip and its commentary, as most of a rollout looks.
std::string round(int i) {
    // The shared id ties the call to its output. The output length varies with i between 600 and
    // 1799 characters: 600 for 0, 653 for 1, and 619 for 23, where 1219 wraps past 1200.
    const std::string id = "call_" + std::to_string(i);
    return line("response_item", "{\"type\":\"message\",\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\","
                                 "\"text\":\"Running the next check.\"}]}") +
           line("response_item", "{\"type\":\"function_call\",\"name\":\"exec_command\",\"arguments\":"
                                 "\"{\\\"cmd\\\":\\\"make test\\\"}\",\"call_id\":\"" + id + "\"}") +
           line("response_item", "{\"type\":\"function_call_output\",\"call_id\":\"" + id + "\",\"output\":\"" +
                                     std::string(600 + (i * 53) % 1200, 'o') + "\"}") +
           line("event_msg", "{\"type\":\"token_count\",\"rate_limits\":{\"limit_id\":\"codex\",\"primary\":"
                             "{\"used_percent\":41.5,\"window_minutes\":300,\"resets_at\":1767240000}}}");
}

bool writeRollout(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string head = line("session_meta", "{\"id\":\"0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b\",\"originator\":"
                                            "\"codex_cli_rs\",\"cwd\":\"/work/app\",\"cli_version\":\"0.63.0\"}");
    out << head;
    std::size_t written = head.size();
    int i = 0, turn = 0;
    auto turnStart = [&] {
        const std::string s = line("event_msg", "{\"type\":\"task_started\",\"turn_id\":\"t" + std::to_string(turn++) + "\"}") +
                              line("turn_context", "{\"approval_policy\":\"on-request\"}");
        out << s;
        written += s.size();
    };
    // The size is checked once per turn of 40 rounds, so this part can overshoot its limit by up
    // to a turn, and the last turn then comes out shorter by as much.
    while (written < kFileBytes - kLastTurnBytes) {
        turnStart();
        for (int k = 0; k < 40; ++k) {
            const std::string r = round(i++);
            out << r;
            written += r.size();
        }
        const std::string done = line("event_msg", "{\"type\":\"task_complete\",\"turn_id\":\"t\"}");
        out << done;
        written += done.size();
    }
    // No task_complete follows this start, which makes it the last turn event in the file. The
    // first-read benchmark checks for exactly that.
    turnStart();
    while (written < kFileBytes) {
        const std::string r = round(i++);
        out << r;
        written += r.size();
    }
    return static_cast<bool>(out);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What a reader without the boundary jump would pay: every line parsed.
std::size_t parseWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string carry, chunk(262144, '\0');
    std::size_t turnEvents = 0;
    // The final chunk is usually short: `read` then fails, but `gcount` is above zero and the body
    // still runs once more.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        carry.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        // Only whole lines are parsed; the rest waits in `carry` for the next chunk. With
        // "a\nb\nc", `last` is 3, "a" and "b" are parsed, four characters are erased and "c"
        // stays.
        const std::size_t last = carry.rfind('\n');
        if (last == std::string::npos) continue;
        for (std::string_view l : splitBytes(std::string_view(carry).substr(0, last), '\n'))
            if (CodexRolloutEvent::parse(l).isTurnEvent()) ++turnEvents;
        // Must come after the loop, whose string views point into `carry`.
        carry.erase(0, last + 1);
    }
    return turnEvents;
}

void BM_FirstReadJumpsToTheLastTurnBoundary(benchmark::State& state) {
    const std::string path = rolloutPath();
    double jumpTime = 0, fullTime = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // A new reader each time, since only the first read after opening has the whole history
        // ahead of it. Construction is part of the measured time.
        CodexRolloutReader reader(path);
        events = reader.read().size();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(parseWholeFile(path));
        const auto t2 = std::chrono::steady_clock::now();
        // Checked after t2, so it costs neither measurement. A fast read that missed the last turn
        // would otherwise pass as a good result.
        if (!reader.lastTurnEvent || !reader.lastTurnEvent->is<CodexRolloutEvent::TurnStarted>()) {
            state.SkipWithError("the reader did not find the last turn");
            return;
        }
        jumpTime += seconds(t1 - t0);
        fullTime += seconds(t2 - t1);
        // Only the first read counts as the iteration's time; the full parse shows up in the
        // counters alone.
        state.SetIterationTime(seconds(t1 - t0));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_read_ms"] = jumpTime / n * 1e3;
    state.counters["full_parse_ms"] = fullTime / n * 1e3;
    state.counters["full_parse_over_first_read"] = fullTime / jumpTime;
    state.counters["events"] = static_cast<double>(events);
}
// `UseManualTime` makes the benchmark use the value given to `SetIterationTime`. Three iterations
// suffice, as each one also parses the full 200 MB.
BENCHMARK(BM_FirstReadJumpsToTheLastTurnBoundary)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ReadAfterAppend(benchmark::State& state) {
    const std::string path = rolloutPath();
    CodexRolloutReader reader(path);
    // Takes in the existing file untimed, so the loop measures only reads of what was appended
    // since.
    reader.read();
    const std::string appended = round(1) + round(2);
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner block closes the stream, and so flushes it, before timing resumes; the
            // reader then finds both rounds in the file.
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << appended;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.read());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(appended.size()) * state.iterations());
}
// Registered second because its 200 appends lengthen the last turn in the file both benchmarks
// share.
BENCHMARK(BM_ReadAfterAppend)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInTempFolder(argc, argv, "quill-rollout-bench", folder(), [] { return writeRollout(rolloutPath()); });
}
