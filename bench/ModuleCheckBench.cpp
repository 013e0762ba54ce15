// Checking 40 module folders, each icon held against the 12 reference
// sprites and the other 39 modules' icons, as a ratio to parsing the same 40
// module.json and icon.txt files alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Kit/KitDocs.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> randomIcon(std::mt19937& rng) {
    std::vector<std::string> rows(32, std::string(32, '.'));
    const std::string letters = "nudbsliw";
    std::uniform_int_distribution<int> side(10, 20), letter(0, 7);
    int w = side(rng), h = side(rng), left = (32 - w) / 2, top = 28 - h;
    for (int r = top; r < 28; ++r)
        for (int c = left; c < left + w; ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = letters[static_cast<std::size_t>(letter(rng))];
    for (int c = left - 1; c <= left + w; ++c) rows[28][static_cast<std::size_t>(c)] = 'u';
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

struct Kit {
    fs::path root;
    std::vector<std::string> folders;
    std::vector<ModuleIcon::Reference> sprites;
    std::vector<std::pair<std::string, ModuleIcon>> moduleIcons;

    Kit() {
        std::string pattern = (fs::temp_directory_path() / "quillmoor-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        std::mt19937 rng(7);
        for (int i = 0; i < 12; ++i) sprites.push_back({"Quillmoor's sprite" + std::to_string(i), ModuleIcon{randomIcon(rng)}});
        for (int i = 0; i < 40; ++i) {
            std::string id = "module-" + std::to_string(i);
            fs::path folder = root / id;
            fs::create_directories(folder);
            std::string manifest = KitDocs::templateManifest();
            manifest.replace(manifest.find("my-module"), 9, id);
            std::ofstream(folder / "module.json") << manifest;
            auto icon = randomIcon(rng);
            std::ofstream(folder / "icon.txt") << joined(icon);
            folders.push_back(folder.string());
            moduleIcons.emplace_back(id, ModuleIcon{icon});
        }
    }
    ~Kit() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Kit& kit() {
    static Kit k;
    return k;
}

void parseAll(const Kit& k) {
    for (const auto& folder : k.folders) {
        auto manifest = SafeFile::readBounded(folder + "/module.json", ModuleLimits::manifestBytes);
        auto icon = SafeFile::readBounded(folder + "/icon.txt", ModuleLimits::iconBytes);
        benchmark::DoNotOptimize(ManifestParser::parse(manifest.bytes));
        benchmark::DoNotOptimize(ModuleIcon::parse(icon.bytes, "icon.txt"));
    }
}

void checkAll(const Kit& k) {
    for (std::size_t i = 0; i < k.folders.size(); ++i) {
        std::vector<ModuleIcon::Reference> others = k.sprites;
        for (std::size_t j = 0; j < k.moduleIcons.size(); ++j)
            if (j != i) others.push_back({k.moduleIcons[j].first, k.moduleIcons[j].second});
        benchmark::DoNotOptimize(ModuleCheck::run(k.folders[i], others));
    }
}

double seconds(void (*work)(const Kit&), const Kit& k) {
    auto start = std::chrono::steady_clock::now();
    work(k);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseFortyModules(benchmark::State& state) {
    for (auto _ : state) parseAll(kit());
}
BENCHMARK(BM_ParseFortyModules)->Unit(benchmark::kMillisecond);

void BM_CheckFortyModules(benchmark::State& state) {
    double check = 0, parse = 0;
    for (auto _ : state) {
        check += seconds(checkAll, kit());
        state.PauseTiming();
        parse += seconds(parseAll, kit());
        state.ResumeTiming();
    }
    state.counters["check_ms"] = benchmark::Counter(check * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio_to_parse"] = benchmark::Counter(parse > 0 ? check / parse : 0);
}
BENCHMARK(BM_CheckFortyModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
