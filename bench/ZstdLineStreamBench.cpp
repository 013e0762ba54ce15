// The zstd line stream against the `zstd -dc` command on the same 100 MB
// compressed rollout, reported as a ratio of throughputs measured in the same
// run (goal: at least 0.8). Skipped, with a note, when the zstd command is
// not installed.

#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"

#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <zstd.h>

namespace {

// Decimal megabytes, to match the division by 1e6 in the results. The writer stops after the first
// chunk that reaches this figure, so the text may run over by part of a chunk.
constexpr std::size_t kDecompressedBytes = 100u * 1000 * 1000;

// The one path shared by the writer, the benchmark and main. compressedPath reads it at each call,
// so it must hold the folder before anyone asks for the file's path.
std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}
std::string compressedPath() { return (folder() / "rollout-bench.jsonl.zst").string(); }

// A rollout's usual mix: messages, tool calls, outputs and token counts.
std::string sampleLines(int i) {
    // The seconds run from 10 to 59, so they need no zero padding: i = 73 gives 10 + 23 = 33.
    const std::string ts = "\"timestamp\":\"2026-01-01T00:00:" + std::to_string(10 + i % 50) + ".123Z\"";
    std::string s;
    s += "{" + ts + ",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"assistant\",\"content\":"
         "[{\"type\":\"output_text\",\"text\":\"Working through step " + std::to_string(i) +
         " of the refactor; the parser now keeps its state per file.\"}]}}\n";
    s += "{" + ts + ",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\",\"name\":\"exec_command\","
         "\"arguments\":\"{\\\"cmd\\\":\\\"cargo test -p core\\\"}\",\"call_id\":\"call_" + std::to_string(i) + "\"}}\n";
    // Output lengths vary between 400 and 1299 characters but depend on i alone, so every run
    // compresses the same text: i = 30 gives 1110 % 900 = 210, hence 610 characters.
    s += "{" + ts + ",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\",\"call_id\":\"call_" +
         std::to_string(i) + "\",\"output\":\"" + std::string(400 + (i * 37) % 900, 'o') + "\"}}\n";
    s += "{" + ts + ",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"rate_limits\":{\"primary\":"
         "{\"used_percent\":42.0,\"window_minutes\":300,\"resets_at\":1767240000}}}}\n";
    return s;
}

// Streams the sample text into a single zstd frame, a chunk at a time, so the whole text is never
// held in memory. Returns false when compression fails or the output stream has failed.
bool writeCompressedRollout(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    std::size_t produced = 0;
    for (int i = 0; produced < kDecompressedBytes; ++i) {
        const std::string chunk = sampleLines(i);
        produced += chunk.size();
        ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
        // The size is counted before the mode is chosen, so the chunk that reaches the target also
        // closes the frame.
        const ZSTD_EndDirective mode = produced >= kDecompressedBytes ? ZSTD_e_end : ZSTD_e_continue;
        bool finished = false;
        while (!finished) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
            if (ZSTD_isError(left)) {
                ZSTD_freeCCtx(cctx);
                return false;
            }
            out.write(buffer.data(), static_cast<std::streamsize>(o.pos));
            // The two modes finish differently. While continuing, it is enough that the input is
            // consumed, as zstd may hold data back for later. At the end the call must be repeated
            // until it returns 0, or the frame's tail would be lost.
            finished = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    }
    ZSTD_freeCCtx(cctx);
    return static_cast<bool>(out);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each iteration decodes the same file both ways, one straight after the other, so both meet
// similar machine conditions. The command's time includes starting a shell and the process.
void BM_ZstdLineStreamVersusCommand(benchmark::State& state) {
    if (std::system("command -v zstd >/dev/null 2>&1") != 0) {
        state.SkipWithError("the zstd command is not installed; comparison skipped");
        return;
    }
    const std::string path = compressedPath();
    // Output goes to /dev/null so that storing the text is not timed.
    const std::string command = "zstd -dc -q '" + path + "' > /dev/null";
    double streamTime = 0, commandTime = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const auto t0 = std::chrono::steady_clock::now();
        // The added 1 counts the newline that ends each sample line. The total restarts with each
        // iteration, so it stays the size of one pass.
        const bool ok = ZstdLineStreamer::forEachLine(path, [&](std::string_view line) { bytes += line.size() + 1; });
        const auto t1 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        if (!ok || rc != 0) {
            state.SkipWithError("decoding failed");
            return;
        }
        streamTime += seconds(t1 - t0);
        commandTime += seconds(t2 - t1);
        // Only the stream's share is reported as the iteration's time; this pairs with
        // UseManualTime below.
        state.SetIterationTime(seconds(t1 - t0));
    }
    // Throughput is one pass's bytes over the mean time of a pass: 100 MB in 0.1 s is 1000 MB/s,
    // and against a command at 1250 MB/s the ratio is 0.8.
    const double n = static_cast<double>(state.iterations());
    const double streamMBps = static_cast<double>(bytes) / 1e6 / (streamTime / n);
    const double commandMBps = static_cast<double>(bytes) / 1e6 / (commandTime / n);
    state.counters["stream_MBps"] = streamMBps;
    state.counters["zstd_dc_MBps"] = commandMBps;
    state.counters["ratio"] = streamMBps / commandMBps;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ZstdLineStreamVersusCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInTempFolder(argc, argv, "quill-zstd-bench", folder(), [] { return writeCompressedRollout(compressedPath()); });
}
