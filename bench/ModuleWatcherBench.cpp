// How long after an agent saves a module.json its status file is current:
// the folder watcher's event, its half-second wait, the registry's scan and
// the status write, on the live clock. The kit promises "within a second";
// with --check, exits 1 only when a reaction takes two (a loaded machine
// runs the suite).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"
#include "QuillmoorModuleKit/Kit/KitDocs.h"
#include "bench/CheckedBenchMain.h"

namespace fs = std::filesystem;

namespace {

bool withinBounds = true;

std::string icon() {
    std::string text;
    for (int r = 0; r < 32; ++r) {
        std::string row(32, '.');
        if (r >= 8 && r < 28)
            for (int c = 8; c < 24; ++c) row[static_cast<size_t>(c)] = r == 8 || r == 27 || c == 8 || c == 23 ? 'n' : (r < 14 ? 'l' : 'b');
        text += row + "\n";
    }
    return text;
}

std::string manifest(int n) {
    std::string text = KitDocs::templateManifest();
    text.replace(text.find("my-module"), 9, "render-watch");
    text.replace(text.find("My Module"), 9, n % 2 ? "Render Watch" : "Render Guard");
    return text;
}

void BM_StatusAfterAnEdit(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-watch-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    CustomModuleRegistry registry(root / "Modules", Preferences::Defaults::forDomain("com.orvane.quillmoor.bench"));
    const fs::path folder = registry.modulesDirectory() / "render-watch";
    fs::create_directories(folder);
    std::ofstream(folder / "icon.txt") << icon();
    std::ofstream(folder / "module.json") << manifest(0);
    registry.start("/Applications/Quillmoor.app");
    auto token = registry.observeChanges([] { Dispatch::stopMainLoop(); });
    // The watcher's thread watches the module folders once it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    double worst = 0, total = 0;
    int round = 1;
    for (auto _ : state) {
        const auto saved = std::chrono::steady_clock::now();
        {
            std::ofstream(folder / ".module.json.saving") << manifest(round++);
        }
        fs::rename(folder / ".module.json.saving", folder / "module.json");
        // Until the registry announces the new check; a lost event ends the wait.
        auto guard = Dispatch::Timer::once(Dispatch::Queue::main(), 3.0, [] { Dispatch::stopMainLoop(); });
        Dispatch::runMainLoop();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
        total += took;
        worst = std::max(worst, took);
    }
    state.counters["mean_ms"] = total * 1000 / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst * 1000;
    if (worst >= 2.0) withinBounds = false;
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_StatusAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return runCheckedBenchmarks(argc, argv, withinBounds); }
