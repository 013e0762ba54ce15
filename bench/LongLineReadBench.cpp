// What one very long line costs the Codex and Grok readers: 64 MiB appended
// to a followed file as one line, against the same 64 MiB as short lines,
// and a new Codex reader's first read of a file that ends in such a line.
// Reading stays linear when the one-line read costs no more than twice the
// short-line read.

#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Readers/Grok/GrokEventReader.h"

#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// Builds pairs of inputs with equal byte counts, one made of 1 KiB lines and one of a single line,
// and times a reader's read() on each. The line builders pad a JSON record to a requested size,
// body() repeats them up to kBytes, and the benchmark functions pass the text to appendedRead or
// firstRead. Both store their mean seconds in the shared results map under a key. main prints the
// ratios from that map, so report() has to come after the benchmark run, and its keys must match
// those the benchmarks store.
constexpr std::size_t kBytes = 64u << 20;

// A function-local static handed out by mutable reference: main passes it to the runner, and the
// benchmarks build their paths from the same object. It is empty until a path is assigned, so
// codexPath must not be called during static initialization.
std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

std::string codexPath(const std::string& name) {
    return (folder() / ("rollout-2026-01-01T00-00-00-" + name + ".jsonl")).string();
}

// A tool output of `bytes` bytes in one rollout line.
std::string codexOutput(std::size_t bytes, int n) {
    const std::string head = "{\"timestamp\":\"2026-01-01T00:00:10.123Z\",\"type\":\"response_item\",\"payload\":"
                             "{\"type\":\"function_call_output\",\"call_id\":\"call_" + std::to_string(n) +
                             "\",\"output\":\"";
    const std::string tail = "\"}}\n";
    // The filler makes the whole line, newline included, exactly `bytes` long. For 1024 bytes and
    // n = 0, head takes 133 and tail 4, which leaves 887 filler characters. A size too small for
    // head and tail still gets one, so the unsigned subtraction cannot wrap and the line comes out
    // longer than asked.
    return head + std::string(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 1, 'o') + tail;
}

std::string grokEvent(std::size_t bytes) {
    const std::string head = "{\"type\":\"tool_completed\",\"ts\":\"2026-01-01T00:00:10.123Z\",\"output\":\"";
    const std::string tail = "\"}\n";
    return head + std::string(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 1, 'o') + tail;
}

// 64 MiB of lines of about `lineBytes` each.
std::string body(std::size_t lineBytes, std::string (*line)(std::size_t, int)) {
    std::string out;
    out.reserve(kBytes + lineBytes);
    // The loop condition keeps the subtraction from wrapping. With 1024-byte lines the sum comes
    // out even: 65536 lines make exactly kBytes, the same size as the one-line input. Other line
    // sizes may overshoot a little, which the extra reserve allows for.
    for (int n = 0; out.size() < kBytes; ++n) out += line(std::min(lineBytes, kBytes - out.size() + 8), n);
    return out;
}

std::string codexLine(std::size_t bytes, int n) { return codexOutput(bytes, n); }
// Drops the index to fit the function pointer that body() takes; Grok events carry no number.
std::string grokLine(std::size_t bytes, int) { return grokEvent(bytes); }

// Holds the one task_started record of a Codex file. The padded lines are all response_item
// records, so a backward search for the turn's start has to cross all of them to get here.
const std::string kCodexHead =
    "{\"timestamp\":\"2026-01-01T00:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\"t\"}}\n"
    "{\"timestamp\":\"2026-01-01T00:00:01.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}\n";

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Mean seconds per read by key, kept outside the library's own output so that two benchmarks can
// be compared after the run.
std::map<std::string, double> results;

// A followed file gains 64 MiB at once; one read() takes it in.
template <typename Reader>
void appendedRead(benchmark::State& state, const std::string& path, const std::string& head,
                  const std::string& appended, const std::string& key) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << head;
        Reader reader(path);
        // Takes in the head first, so the timed read below starts at the old end of the file and
        // covers just the appended bytes.
        reader.read();
        // The stream is a temporary, closed and flushed at the end of this statement, so the whole
        // text is in the file before the clock starts.
        std::ofstream(path, std::ios::binary | std::ios::app) << appended;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        reader.read();
        const double s = seconds(std::chrono::steady_clock::now() - t0);
        total += s;
        state.SetIterationTime(s);
        // Guards the figure: a read() that stopped early would look fast. Both inputs end in a
        // newline, so no partial line is left to hold the offset back.
        if (reader.offset != head.size() + appended.size()) state.SkipWithError("the reader did not reach the end");
    }
    results[key] = total / static_cast<double>(state.iterations());
}

void BM_CodexAppendedShortLines(benchmark::State& state) {
    appendedRead<CodexRolloutReader>(state, codexPath("short"), kCodexHead, body(1024, codexLine), "codex short");
}
void BM_CodexAppendedOneLine(benchmark::State& state) {
    appendedRead<CodexRolloutReader>(state, codexPath("long"), kCodexHead, codexOutput(kBytes, 0), "codex one");
}
void BM_GrokAppendedShortLines(benchmark::State& state) {
    appendedRead<GrokEventReader>(state, (folder() / "short-events.jsonl").string(),
                                  "{\"type\":\"turn_started\"}\n", body(1024, grokLine), "grok short");
}
void BM_GrokAppendedOneLine(benchmark::State& state) {
    appendedRead<GrokEventReader>(state, (folder() / "long-events.jsonl").string(), "{\"type\":\"turn_started\"}\n",
                                  grokEvent(kBytes), "grok one");
}

// A new reader on a rollout whose last 64 MiB hold no turn boundary: the
// backward search walks them as short lines or as one line.
void firstRead(benchmark::State& state, const std::string& path, const std::string& tail, const std::string& key) {
    // Written once, since reading leaves the file as it is; each iteration starts over with a new
    // reader instead.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kCodexHead << tail;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Construction is inside the timed span, so any work the constructor does counts toward
        // the first read.
        CodexRolloutReader reader(path);
        reader.read();
        const double s = seconds(std::chrono::steady_clock::now() - t0);
        total += s;
        state.SetIterationTime(s);
    }
    results[key] = total / static_cast<double>(state.iterations());
}
void BM_CodexFirstReadShortLines(benchmark::State& state) {
    firstRead(state, codexPath("first-short"), body(1024, codexLine), "codex first short");
}
void BM_CodexFirstReadOneLine(benchmark::State& state) {
    firstRead(state, codexPath("first-long"), codexOutput(kBytes, 0), "codex first one");
}

// Manual time makes the library report the spans given to SetIterationTime, without the file
// writing around them. The fixed count of 3 bounds the run, as each appended iteration rewrites 64
// MiB.
BENCHMARK(BM_CodexAppendedShortLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CodexAppendedOneLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GrokAppendedShortLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GrokAppendedOneLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CodexFirstReadShortLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CodexFirstReadOneLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void report(const char* what, const std::string& one, const std::string& shortLines) {
    // A benchmark filter can leave either side unrun, and then the pair is skipped. count() comes
    // first because operator[] would insert a zero entry. With 0.08 s for one line and 0.05 s for
    // short lines, the output shows 80.0 ms, 50.0 ms and ratio 1.60.
    if (!results.count(one) || !results.count(shortLines) || results[shortLines] <= 0) return;
    std::printf("%s: 64 MiB as one line %.1f ms, as short lines %.1f ms: ratio %.2f (goal: at most 2)\n", what,
                results[one] * 1e3, results[shortLines] * 1e3, results[one] / results[shortLines]);
}

} // namespace

int main(int argc, char** argv) {
    // The exit code is kept until the ratios are printed; they come from memory, so they do not
    // need the folder any more.
    const int rc = runBenchmarksInTempFolder(argc, argv, "quill-long-line-bench", folder(), [] { return true; });
    report("codex appended", "codex one", "codex short");
    report("grok appended", "grok one", "grok short");
    report("codex first read", "codex first one", "codex first short");
    return rc;
}
