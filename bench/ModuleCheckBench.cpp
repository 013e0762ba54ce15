// Checking 1, 10, 40 and 80 module folders, each icon held against the 12
// reference sprites and every other module's icon, as a ratio to parsing the
// same module.json and icon.txt files alone; and `quillmoor-module check`
// over a kit of as many modules as a whole program, against `help`, which
// starts the same program and checks nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Kit/KitDocs.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

namespace fs = std::filesystem;

namespace {

// Draws a 32 by 32 icon: a body of random letters, w and h each 10 to 20, centred, with its last
// row at 27, over a base row of 'u' one cell wider on each side. With w = 10 and h = 20 the body
// fills columns 11 to 20 of rows 8 to 27, and the base columns 10 to 21 of row 28. The widest, w =
// 20, reaches columns 5 to 26, so no index leaves the grid.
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

// Ends every row, the last included, with a newline. The files are written from the same rows as
// the in-memory references, so both hold the same picture.
std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

struct Kit {
    fs::path root;
    std::vector<std::string> folders;
    std::vector<ModuleIcon::Reference> sprites;
    std::vector<ModuleIcon::Reference> moduleIcons;

    // Writes the kit to disk and keeps each icon as a reference too. The seed is fixed and the
    // sprites are drawn before the modules, so every run gets the same icons and a larger kit
    // begins with those of a smaller one.
    explicit Kit(int modules) {
        std::string pattern = (fs::temp_directory_path() / "quillmoor-bench-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's in place, so it needs a string it may
        // change.
        root = mkdtemp(pattern.data());
        std::mt19937 rng(7);
        fs::create_directories(root / "sdk/reference-sprites");
        for (int i = 0; i < 12; ++i) {
            auto rows = randomIcon(rng);
            // The unnamed stream closes at the end of the statement, so the whole file is on disk
            // before anything reads it.
            std::ofstream(root / "sdk/reference-sprites" / ("sprite" + std::to_string(i) + ".txt")) << joined(rows);
            sprites.push_back(ModuleIcon::Reference::make("Quillmoor's sprite" + std::to_string(i), ModuleIcon{rows}));
        }
        for (int i = 0; i < modules; ++i) {
            std::string id = "module-" + std::to_string(i);
            fs::path folder = root / "modules" / id;
            fs::create_directories(folder);
            std::string manifest = KitDocs::templateManifest();
            // The template must contain "my-module", nine characters long; if find gave npos,
            // replace would throw. The id also names the folder and labels the module's icon
            // reference.
            manifest.replace(manifest.find("my-module"), 9, id);
            std::ofstream(folder / "module.json") << manifest;
            auto icon = randomIcon(rng);
            std::ofstream(folder / "icon.txt") << joined(icon);
            folders.push_back(folder.string());
            moduleIcons.push_back(ModuleIcon::Reference::make(id, ModuleIcon{icon}));
        }
    }
    ~Kit() {
        // With an error code remove_all reports a failure there instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Builds the kit for a module count on first request and hands the same one to later callers, so
// the benchmarks measure the same files. The kits live until the process exits, when their
// destructors remove the folders.
Kit& kit(int modules) {
    static std::map<int, std::unique_ptr<Kit>> kits;
    auto& k = kits[modules];
    if (!k) k = std::make_unique<Kit>(modules);
    return *k;
}

void parseAll(const Kit& k) {
    for (const auto& folder : k.folders) {
        auto manifest = SafeFile::readBounded(folder + "/module.json", ModuleLimits::manifestBytes);
        auto icon = SafeFile::readBounded(folder + "/icon.txt", ModuleLimits::iconBytes);
        // Nothing uses the parsed results, so DoNotOptimize keeps the compiler from dropping the
        // work.
        benchmark::DoNotOptimize(ManifestParser::parse(manifest.bytes));
        benchmark::DoNotOptimize(ModuleIcon::parse(icon.bytes, "icon.txt"));
    }
}

// As the tool does it: one list of every icon, each module's own moved out
// for its check.
void checkAll(const Kit& k) {
    // The sprites come first, so the icon of module i sits at sprites.size() + i: with 12 sprites,
    // module 3 is at 15. The list is a copy because the loop changes it while the kit is const.
    std::vector<ModuleIcon::Reference> others = k.sprites;
    others.insert(others.end(), k.moduleIcons.begin(), k.moduleIcons.end());
    for (std::size_t i = 0; i < k.folders.size(); ++i) {
        const auto at = others.begin() + static_cast<std::ptrdiff_t>(k.sprites.size() + i);
        // Taken out before the erase, which would destroy it. Without the erase a module would be
        // held against its own icon; with 80 modules each check sees 12 + 79 = 91 references.
        ModuleIcon::Reference own = std::move(*at);
        others.erase(at);
        benchmark::DoNotOptimize(ModuleCheck::run(k.folders[i], others));
        // The erase made the iterator invalid, so the position is worked out again. Putting the
        // icon back in its old place keeps the index rule true for the next module.
        others.insert(others.begin() + static_cast<std::ptrdiff_t>(k.sprites.size() + i), std::move(own));
    }
}

double seconds(void (*work)(const Kit&), const Kit& k) {
    auto start = std::chrono::steady_clock::now();
    work(k);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseModules(benchmark::State& state) {
    for (auto _ : state) parseAll(kit(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseModules)->Arg(1)->Arg(10)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_CheckModules(benchmark::State& state) {
    // Fetched before the loop, so building the kit is not timed.
    const Kit& k = kit(static_cast<int>(state.range(0)));
    double check = 0, parse = 0;
    for (auto _ : state) {
        check += seconds(checkAll, k);
        // The parse runs in the same iteration, so a change in the machine's load touches both
        // sums, but it stays out of the benchmark's own time.
        state.PauseTiming();
        parse += seconds(parseAll, k);
        state.ResumeTiming();
    }
    state.counters["check_ms"] = benchmark::Counter(check * 1000 / static_cast<double>(state.iterations()));
    // Both sums cover the same iterations, so their quotient needs no division by the count: 30 ms
    // of checking over 10 ms of parsing gives 3.
    state.counters["ratio_to_parse"] = benchmark::Counter(parse > 0 ? check / parse : 0);
}
BENCHMARK(BM_CheckModules)->Arg(1)->Arg(10)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

const std::string kTool = QUILLMOOR_BUNDLE_DIR "/Contents/Helpers/quillmoor-module";

// One run of the built tool, its output thrown away.
double toolSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> all{kTool};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `all`, so that vector must be complete before this
    // loop and must outlive the spawn.
    for (auto& a : all) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are redirected in the child alone; the benchmark's own output is
    // untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting for the exit makes the time cover the tool's whole run, not just its start.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ToolCheck(benchmark::State& state) {
    const Kit& k = kit(static_cast<int>(state.range(0)));
    double check = 0, help = 0;
    for (auto _ : state) {
        check += toolSeconds({"--kit", k.root.string(), "check"});
        state.PauseTiming();
        // The arguments differ from the timed run only in the command, so start-up and argument
        // handling weigh on both sides.
        help += toolSeconds({"--kit", k.root.string(), "help"});
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tool_check_ms"] = benchmark::Counter(check * 1000 / n);
    state.counters["tool_help_ms"] = benchmark::Counter(help * 1000 / n);
    state.counters["ratio_to_help"] = benchmark::Counter(help > 0 ? check / help : 0);
}
BENCHMARK(BM_ToolCheck)->Arg(1)->Arg(10)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
